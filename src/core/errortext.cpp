// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errortext.h"

#include <cstring>

namespace errortext {

QString withFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString withoutFullStop(const QString &message)
{
    QString reason = message.trimmed();
    while (reason.endsWith(u'.'))
        reason.chop(1);
    return reason;
}

QString systemError(int errorCode)
{
    char buffer[256] = {};
#ifdef Q_OS_WIN
    strerror_s(buffer, sizeof buffer, errorCode);
    return QString::fromLocal8Bit(buffer);
#elif defined(Q_OS_WASM)
    // The C library of WebAssembly (musl) has the POSIX strerror_r, which fills the buffer.
    strerror_r(errorCode, buffer, sizeof buffer);
    return QString::fromLocal8Bit(buffer);
#else
    // The GNU strerror_r: it returns the text, in the buffer or in the C library's own storage.
    return QString::fromLocal8Bit(strerror_r(errorCode, buffer, sizeof buffer));
#endif
}

} // namespace errortext
