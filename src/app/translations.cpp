// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/translations.h"

#include "core/errortext.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace Lepetaika {

namespace Translations {

QString install(QCoreApplication &app, const QString &directory, const QLocale &locale)
{
    auto *own = new QTranslator(&app);
    if (!own->load(locale, QStringLiteral("lepetaika"), QStringLiteral("_"), directory)) {
        delete own;
        ErrorText::setLanguage({});
        return {};
    }
    QCoreApplication::installTranslator(own);

    // Only Qt's texts of the language the game speaks: "OK" must not be German beside Russian.
    QString language = own->language();
    ErrorText::setLanguage(language);
    auto *qt = new QTranslator(&app);
    if (qt->load(QStringLiteral("qtbase_") + language,
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    return language;
}

} // namespace Translations

} // namespace Lepetaika
