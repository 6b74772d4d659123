// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace Lepetaika {

namespace Translations {

// Installs the game's own translation (lepetaika_<language>.qm in `directory`) for the first of
// `locale`'s languages that has one, and Qt's own for the same language, which names the message
// box's buttons. Without a translation the texts stay in English, as written. Returns the
// language installed, or an empty string.
QString install(QCoreApplication &app, const QString &directory, const QLocale &locale = QLocale());

} // namespace Translations

} // namespace Lepetaika
