// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/system.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace Lepetaika {

namespace System {

QByteArray executablePath()
{
    // The page's files (voices, translations, font) are put beside this path in its file system.
    return QCoreApplication::applicationFilePath().toUtf8();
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
    // Qt for WebAssembly draws with the fonts it carries alone, and those have no serif: the
    // page brings Liberation Serif, which stands in for "Times New Roman" as on Linux (cut to
    // the letters the game draws, and so renamed Lepetaika Serif: tools/web/cut-font).
    const int id
        = QFontDatabase::addApplicationFont(QCoreApplication::applicationDirPath()
                                            + QStringLiteral("/fonts/LepetaikaSerif-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty())
        QFont::insertSubstitution(QStringLiteral("Times New Roman"), families.first());
}

void routeMessagesToStandardError()
{
    // Qt writes them to the browser's console already.
}

} // namespace System

} // namespace Lepetaika
