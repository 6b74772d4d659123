// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/systemerror_win.h"

#include "core/errortext.h"

#include <QCoreApplication>

#include <windows.h>

QString systemErrorText(unsigned long code)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    const QString text = length
        ? QString::fromWCharArray(buffer, int(length))
        : QCoreApplication::translate("VoicePlayer", "system error %1").arg(code);
    LocalFree(buffer);
    return errortext::withoutFullStop(text);
}
