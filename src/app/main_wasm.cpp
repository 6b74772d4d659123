// SPDX-License-Identifier: GPL-3.0-or-later
// The game as a web page: the same window, filling the page, its lesson waiting for a first
// gesture on the page's prompt.
#include "app/application.h"
#include "app/translations.h"
#include "game/lesson.h"
#include "game/paths.h"
#include "sound/audiooutput.h"
#include "sound/voiceplayer.h"
#include "system/system.h"
#include "ui/letterwindow.h"
#include "ui/webpage.h"

#include <QApplication>
#include <QFileInfo>

using namespace Lepetaika;

int main(int argc, char *argv[])
{
    GameApplication::guardStartup();
    GameApplication app(argc, argv);
    Translations::install(app,
                          QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                          WebPage::language());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Лепетайка"));

    // Kept for the page's life: in a browser app.exec() hands the page to its event loop and
    // returns at once, keeping main's frame meanwhile.
    VoicePlayer player(makeSystemAudioOutput());
    Lesson lesson(player);
    QObject::connect(&lesson, &Lesson::voiceFailed, &app, &GameApplication::reportFailure);
    QObject::connect(&lesson, &Lesson::voiceHeard, &app, &GameApplication::recovered);
    lesson.setBaseDir(Paths::directoryOf(System::executablePath()));
    // The page brings the voices while the lesson runs (src/app/voices.js): a letter is drawn
    // once its voice is there.
    lesson.setDrawable([&lesson](int number) {
        return QFileInfo::exists(
            System::decodePath(Paths::soundFileOf(lesson.baseDir(), uint8_t(number))));
    });
    LetterWindow window(lesson);
    // The page's size is the browser's, and its zoom changes it.
    window.scaleWithWindow();
    // The report's box, a window of its own on the page, shows the game's icon, not Qt's.
    QApplication::setWindowIcon(window.windowIcon());
    WebPage::show(window);
    WebPage::holdUntilFirstGesture([&lesson] { lesson.start(); });
    return app.exec();
}
