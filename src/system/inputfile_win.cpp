// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/inputfile.h"

#include "system/systemerror_win.h"

#include <QCoreApplication>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <utility>

namespace Lepetaika {

InputFile::InputFile(const QByteArray &path)
{
    // UTF-16 from here to the system: an ANSI path would lose a name outside the code page.
    const QString wide = QString::fromUtf8(path);
    const auto *name = reinterpret_cast<const wchar_t *>(wide.utf16());
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        m_error = systemErrorText(GetLastError());
        return;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        m_error = QCoreApplication::translate("InputFile", "it is a folder");
        return;
    }
    HANDLE handle = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_error = systemErrorText(GetLastError());
        return;
    }
    // A pipe or a device would block the reads that follow.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        m_error = QCoreApplication::translate("InputFile", "not a regular file");
        return;
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        m_error = QCoreApplication::translate("InputFile", "too many open files");
        return;
    }
    m_fd = fd;
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        _close(m_fd); // closes the handle too
}

InputFile::InputFile(InputFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(std::move(other.m_error))
{ }

} // namespace Lepetaika
