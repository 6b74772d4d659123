// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/inputfile.h"

#include "core/errortext.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace Lepetaika {

InputFile::InputFile(const QByteArray &path)
{
    // Non-blocking, and checked before libsndfile sees it: opening a FIFO would block, and
    // libsndfile names a directory's fault "Format not recognised".
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = ErrorText::systemError(errno);
        return;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        m_error = ErrorText::systemError(errno);
    else if (S_ISDIR(status.st_mode))
        m_error = ErrorText::systemError(EISDIR);
    else if (!S_ISREG(status.st_mode))
        m_error = QCoreApplication::translate("InputFile", "not a regular file");
    if (!m_error.isEmpty()) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

InputFile::InputFile(InputFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(std::move(other.m_error))
{ }

} // namespace Lepetaika
