// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace Lepetaika {

// A regular file opened for reading, as a C runtime descriptor that libsndfile can take. Opening
// never blocks (a FIFO is refused, not waited on) and takes the name as it stands: the file
// system's bytes on POSIX systems; on Windows UTF-8, handed to the system as UTF-16, so a
// folder in any script works.
class InputFile
{
public:
    // Opens `path`; on failure descriptor() is -1 and errorString() says why.
    explicit InputFile(const QByteArray &path);
    ~InputFile();
    InputFile(InputFile &&other) noexcept;
    InputFile &operator=(InputFile &&) = delete;

    int descriptor() const { return m_fd; }
    // The system's words for what went wrong, without a full stop.
    const QString &errorString() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

} // namespace Lepetaika
