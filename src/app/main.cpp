// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"
#include "app/translations.h"
#include "game/lesson.h"
#include "game/paths.h"
#include "sound/audiooutput.h"
#include "sound/voiceplayer.h"
#include "system/system.h"
#include "ui/letterwindow.h"
#include "ui/topwindow.h"

using namespace Lepetaika;

// Sets up the application and its translations, then wires a voice player, a lesson and a window
// together and runs the event loop; the loop's exit status goes to System::endProcess.
int main(int argc, char *argv[])
{
    GameApplication::guardStartup();
    GameApplication app(argc, argv);
    // Beside the real executable, as its voices are.
    Translations::install(app,
                          QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Лепетайка"));
    // The application id of the desktop entry, the AppStream data and the icons.
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.lepetaika.Lepetaika"));

    int status = 0;
    {
        // Declared in order of dependence: the inner scope destroys window, lesson and player in
        // reverse, while `app` still exists and before endProcess is called.
        VoicePlayer player(makeSystemAudioOutput());
        Lesson lesson(player);
        // Connected before lesson.start(), so a voice that fails during the start is reported too.
        QObject::connect(&lesson, &Lesson::voiceFailed, &app, &GameApplication::reportFailure);
        // Does nothing unless a failure reported through reportFailure is open, so it may fire for
        // every voice heard.
        QObject::connect(&lesson, &Lesson::voiceHeard, &app, &GameApplication::recovered);
        lesson.setBaseDir(Paths::directoryOf(System::executablePath()));
        LetterWindow window(lesson);
        TopWindow::quitWhenDestroyedFromOutside(&window);
        lesson.start();
        window.show();
        status = app.exec();
    }
    return System::endProcess(status);
}
