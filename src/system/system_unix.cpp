// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/system.h"

#include <QFile>

#include <unistd.h>

namespace Lepetaika {

namespace System {

QByteArray executablePath()
{
    // The kernel's own link, read as it is: applicationFilePath() decodes it and comes back
    // empty for a folder whose name is not in the locale's encoding.
    QByteArray path(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
        if (length < 0)
            return {};
        if (length < path.size()) {
            path.truncate(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

QString decodePath(const QByteArray &path)
{
    return QFile::decodeName(path);
}

QByteArray encodePath(const QString &path)
{
    return QFile::encodeName(path);
}

void provideGameFonts()
{
    // fontconfig maps "Times New Roman" to the metric-compatible Liberation Serif itself.
}

void routeMessagesToStandardError()
{
    // Qt writes them there already.
}

int endProcess(int status)
{
    return status;
}

} // namespace System

} // namespace Lepetaika
