// SPDX-License-Identifier: GPL-3.0-or-later
// The game as a web page: the same window, filling the page, its lesson waiting for a first
// gesture on the page's prompt.
#include "app/frmmain.h"
#include "platform/application.h"
#include "platform/audiooutput.h"
#include "platform/form.h"
#include "platform/label.h"
#include "platform/translations.h"
#include "platform/web/page.h"

#include <QIcon>

namespace {
constexpr QSize designedSize(263, 262); // the form's, in frmmain.ui
} // namespace

int main(int argc, char *argv[])
{
    page::scaleToFit(designedSize);
    TApplication app(argc, argv);
    translations::install(app,
                          QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                          page::language());
    app.setTitle(QStringLiteral("Лепетайка"));

    const auto window = CreateForm(frmMain, makeSystemAudioOutput());
    page::keepInCorner(*window->Label1);
    // The report's box, a window of its own on the page, shows the game's icon, not Qt's.
    QApplication::setWindowIcon(window->windowIcon());
    page::show(*window);
    page::holdUntilFirstGesture({window->TimerChar, window->TimerLesson});
    // In a browser this hands the page to its event loop; main's frame is kept meanwhile.
    return app.exec();
}
