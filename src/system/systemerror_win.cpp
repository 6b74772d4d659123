// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/systemerror_win.h"

#include "core/errortext.h"

#include <QCoreApplication>

#include <windows.h>

namespace Lepetaika {

// In the game's language, not the user's: a Windows without that language's messages gives the
// number instead, in the game's words.
QString systemErrorText(unsigned long code)
{
    const QString language = ErrorText::language();
    const LCID locale = language.isEmpty()
        ? MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT)
        : LocaleNameToLCID(reinterpret_cast<const wchar_t *>(language.utf16()), 0);
    wchar_t *buffer = nullptr;
    const DWORD length = locale == 0
        ? 0
        : FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                             | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, LANGIDFROMLCID(locale),
                         reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    const QString text = length
        ? QString::fromWCharArray(buffer, int(length))
        : QCoreApplication::translate("ErrorText", "system error %1").arg(code);
    LocalFree(buffer);
    return ErrorText::withoutFullStop(text);
}

} // namespace Lepetaika
