// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/system.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>

#include <windows.h>

#include <vector>

namespace Lepetaika {

namespace System {

QByteArray executablePath()
{
    // Straight from the system, in UTF-16 and with its backslashes; long paths grow the buffer.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return QString::fromWCharArray(buffer.data(), int(length)).toUtf8();
        buffer.resize(buffer.size() * 2);
    }
}

QString decodePath(const QByteArray &path)
{
    return QString::fromUtf8(path);
}

QByteArray encodePath(const QString &path)
{
    return path.toUtf8();
}

void provideGameFonts()
{
    const QString family = QStringLiteral("Times New Roman");
    if (QFontDatabase::hasFamily(family))
        return;
    const QString shipped = QCoreApplication::applicationDirPath()
        + QStringLiteral("/fonts/LiberationSerif-Regular.ttf");
    const int id = QFontDatabase::addApplicationFont(shipped);
    if (id < 0)
        return; // the system's default serif then draws the letters
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty())
        QFont::insertSubstitution(family, families.first());
}

void routeMessagesToStandardError()
{
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE
        || GetFileType(error) == FILE_TYPE_UNKNOWN)
        return;
    // Straight to the handle, in UTF-8 and one write a line: the C run time's text mode would
    // turn each line's end into "\r\n".
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.constData(), DWORD(line.size()),
                      &written, nullptr);
        });
}

int endProcess(int status)
{
    TerminateProcess(GetCurrentProcess(), UINT(status));
    return status;
}

} // namespace System

} // namespace Lepetaika
