// SPDX-License-Identifier: GPL-3.0-or-later
// The game as a child meets it: the real executable on an X display (or natively on Wayland),
// heard through the sound server. Runs inside tests/harness/session (a private Xvfb or Wayland
// compositor and PulseAudio server); LEPETAIKA_GAME names the executable to start. xdotool finds
// the windows, ImageMagick's import takes the screenshots (weston-screenshooter on Wayland), parec
// records the null sink's monitor. The game's cycle log says which
// letter it meant; what is asserted is what the screen and the recording show.
#include "testmain.h"

#include "e2eharness.h"
#include "wavewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegion>
#include <QScopeGuard>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

using namespace Lepetaika;

using namespace E2E;

class tst_EndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lettersAreShownAndVoicedInTurn();
    void scaledScreenScalesLetterAndNumberTogether();
    void missingVoicesAreReportedOneAtATime();
    void closingTheWindowEndsTheGameAndItsVoice();
    void signalEndsTheGameAtOnce_data();
    void signalEndsTheGameAtOnce();
    void voicesComeBackWhileTheReportIsUp();
    void closingTheWindowEndsTheGameAtOnce_data();
    void closingTheWindowEndsTheGameAtOnce();
    void windowDestroyedFromOutsideEndsTheGame();
    void gameInAFolderNamedInAnotherEncodingIsHeard();
    void noDisplayIsOnePlainLine();
    void letterIsShownAndVoicedOnWayland();
};

void tst_EndToEnd::initTestCase()
{
    QVERIFY2((qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
                 && qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run inside tests/harness/session");
    QVERIFY2(QFileInfo(gamePath()).isExecutable(), qPrintable(gamePath()));
    if (qEnvironmentVariableIsSet("DISPLAY"))
        QVERIFY2(gameWindows().isEmpty(), "the display already shows a game");
}

// The game's whole rhythm as seen and heard: each letter on screen in its colour with its number,
// its voice about 2 s later, and once the voice has ended the next letter on the next tick.
void tst_EndToEnd::lettersAreShownAndVoicedInTurn()
{
    constexpr int letters = 4;
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");

    GameProcess game(gamePath());
    const WId window = waitForMainWindow();
    QVERIFY2(window, missingWindow().constData());
    const qint64 appeared = now();
    QCOMPARE(windowGeometry(window).topLeft(), QPoint(192, 124)); // the designed place

    // Screenshots every 150 ms until the last letter watched has been voiced to its end.
    struct Shot
    {
        qint64 at;
        QImage image;
    };
    std::vector<Shot> shots;
    while (now() - appeared < 40000 && game.isRunning()) {
        const auto ended = game.events(QStringLiteral("ended"));
        if (ended.size() >= letters && now() > ended.at(letters - 1).at + 300)
            break;
        const qint64 before = now();
        QImage image = screenshot(window);
        if (!image.isNull())
            shots.push_back({(before + now()) / 2, image});
        QTest::qWait(150);
    }
    recording.stop();
    QVERIFY2(game.isRunning(), qPrintable(game.log()));

    const auto shown = game.events(QStringLiteral("shown"));
    const auto playing = game.events(QStringLiteral("playing"));
    QVERIFY2(shown.size() > letters && playing.size() >= letters, qPrintable(game.log()));
    const auto sounds = recording.sounds();
    QCOMPARE(int(sounds.size()), letters); // each voice heard once, nothing else
    const QString charsDir = QFileInfo(QFileInfo(gamePath()).canonicalFilePath()).path() + "/chars";

    QString summary;
    for (int i = 0; i < letters; ++i) {
        const int number = shown[i].number;
        const QString letter = shown[i].detail;
        QCOMPARE(letter.toUpper(), alphabetUpper.at(number));
        QCOMPARE(playing[i].number, number);
        // Beside the real executable, wherever it is started from.
        const QString voiceFile = charsDir + QStringLiteral("/char%1.wav").arg(number);
        QCOMPARE(playing[i].detail, voiceFile);

        // Heard: this letter's voice, whole, about 2 s after the letter came.
        const Recording::Sound &sound = sounds[size_t(i)];
        const double onset = recording.timeOf(sound.first);
        const double heard = recording.timeOf(sound.last) - onset;
        const auto voice = readVoice(voiceFile);
        QVERIFY(voice);
        const double like = likeness(recording, sound.first, *voice);
        const double lengthError = std::abs(heard - soundOf(*voice).ms());
        const QString kept = like > 0.8 && lengthError < 40
            ? QString()
            : QStringLiteral("; ") + keepRecording(recording);
        QVERIFY2(
            like > 0.8,
            qPrintable(QString::asprintf("voice %d is unlike char%d.wav: %.3f", i + 1, number, like)
                       + kept));
        QVERIFY2(lengthError < 40,
                 qPrintable(QString::asprintf("voice %d heard for %.0f ms, its file sounds %.0f",
                                              i + 1, heard, soundOf(*voice).ms())
                            + kept));
        const double sinceShown = onset - shown[i].at;
        QVERIFY2(
            sinceShown > 1800 && sinceShown < 2400,
            qPrintable(QString::asprintf("voice %d %.0f ms after its letter", i + 1, sinceShown)));
        if (i == 0) {
            const double sinceWindow = onset - appeared;
            QVERIFY2(
                sinceWindow > 1600 && sinceWindow < 2400,
                qPrintable(QString::asprintf("first voice %.0f ms after the window", sinceWindow)));
            summary += QString::asprintf("first voice %.0f ms after the window", sinceWindow);
        }
        // The next letter comes on the first tick after the voice has ended.
        const double endToNext = shown[i + 1].at - (onset + heard);
        QVERIFY2(endToNext > -30 && endToNext < 2100,
                 qPrintable(QString::asprintf("letter %d %.0f ms after voice %d ended", i + 2,
                                              endToNext, i + 1)));
        summary += QString::asprintf("; %s (%d) at %lld ms, heard %.0f ms later for %.0f ms "
                                     "(likeness %.3f), next letter %.0f ms after it",
                                     qUtf8Printable(letter), number, shown[i].at, sinceShown, heard,
                                     like, endToNext);

        // Seen: every screenshot while this letter was due shows it, in its colour, with its
        // number in the lower right corner, as the game's form draws it.
        const QImage expected = drawnLike(letter, number, 1);
        const QColor colour = isVowel(letter) ? red : navy;
        int seen = 0;
        for (const Shot &shot : shots) {
            if (shot.at < shown[i].at + 100 || shot.at > shown[i + 1].at - 100)
                continue;
            ++seen;
            QCOMPARE(shot.image.size(), clientSize);
            QVERIFY(countColour(shot.image, colour) > 1000);
            QCOMPARE(countColour(shot.image, colour == red ? navy : red), 0);
            const QRect ink = inkBox(shot.image, shot.image.rect(), isLetterInk);
            QVERIFY(std::abs(ink.center().x() - shot.image.rect().center().x()) < 20);
            QVERIFY(ink.top() > 20 && ink.bottom() < clientSize.height() - 20);
            QVERIFY(numberBox(shot.image, 1).height() >= 6); // digits 7 pixels high
            const int differing = differingPixels(shot.image, expected, expected.rect());
            QVERIFY2(differing == 0,
                     qPrintable(QString::asprintf("the screen is not %s %d: %d pixels differ",
                                                  qUtf8Printable(letter), number, differing)));
        }
        QVERIFY2(seen >= 3, qPrintable(QString::asprintf("letter %d seen %d times", i + 1, seen)));
    }
    qInfo().noquote() << summary;
}

// At twice the pixels per point the window, its letter and its number grow together.
void tst_EndToEnd::scaledScreenScalesLetterAndNumberTogether()
{
    GameProcess game(gamePath(), {QStringLiteral("QT_SCALE_FACTOR=2")});
    const WId window = waitForMainWindow();
    QVERIFY2(window, missingWindow().constData());
    // The designed place, scaled, would put its bottom off the 768 rows of the screen: it is
    // moved up just enough.
    QCOMPARE(windowGeometry(window),
             QRect(QPoint(384, 768 - 2 * clientSize.height()), clientSize * 2));
    QVERIFY(runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowmove"), QString::number(window), QStringLiteral("0"),
                     QStringLiteral("0")}));
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!inkBox(shot = screenshot(window), shot.rect(), isLetterInk).isEmpty(),
                             5000);
    QTRY_VERIFY(!game.events(QStringLiteral("shown")).isEmpty());
    const auto shown = game.events(QStringLiteral("shown"));
    const QString letter = shown.last().detail;
    const int number = shown.last().number;

    QCOMPARE(shot.size(), clientSize * 2);
    const QImage single = drawnLike(letter, number, 1);
    const QRect letterInk = inkBox(shot, shot.rect(), isLetterInk);
    const QRect singleInk = inkBox(single, single.rect(), isLetterInk);
    const QRect twice = numberBox(shot, 2);
    const QRect once = numberBox(single, 1);
    const QString sizes = QString::asprintf(
        "at scale 2: window %dx%d, letter %s %dx%d (%dx%d at 1), number %d %dx%d (%dx%d at 1)",
        shot.width(), shot.height(), qUtf8Printable(letter), letterInk.width(), letterInk.height(),
        singleInk.width(), singleInk.height(), number, twice.width(), twice.height(), once.width(),
        once.height());
    QVERIFY2(std::abs(letterInk.width() - 2 * singleInk.width()) <= 4
                 && std::abs(letterInk.height() - 2 * singleInk.height()) <= 4,
             qPrintable(sizes));
    QVERIFY(std::abs(letterInk.center().x() - 2 * singleInk.center().x()) <= 4);
    QVERIFY(std::abs(letterInk.center().y() - 2 * singleInk.center().y()) <= 4);

    // The number is still in the lower right corner, twice as large.
    QVERIFY2(once.height() >= 6 && std::abs(twice.height() - 2 * once.height()) <= 2
                 && std::abs(twice.width() - 2 * once.width()) <= 3,
             qPrintable(sizes));
    QVERIFY(std::abs((shot.width() - twice.right()) - 2 * (single.width() - once.right())) <= 3);
    QVERIFY(std::abs((shot.height() - twice.bottom()) - 2 * (single.height() - once.bottom()))
            <= 3);
    qInfo().noquote() << sizes;

    // Inside the panel's frame: on screen its line grows to two pixels, off screen it stays one.
    const QImage expected = drawnLike(letter, number, 2);
    const int differing = differingPixels(shot, expected, expected.rect().adjusted(4, 4, -4, -4));
    QVERIFY2(differing == 0, qPrintable(QString::asprintf("%d pixels differ", differing)));
}

// Without its voices the game says so in one message box, which stays the only one while every
// tick tries again and fails; the window is drawn meanwhile. Closed, it comes back at the next
// failure.
void tst_EndToEnd::missingVoicesAreReportedOneAtATime()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString copy = scratch.filePath(QStringLiteral("lepetaika"));
    QVERIFY(QFile::copy(QFileInfo(gamePath()).canonicalFilePath(), copy));
    QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral("chars"))));

    GameProcess game(copy);
    const WId window = waitForMainWindow();
    QVERIFY2(window, missingWindow().constData());
    const qint64 appeared = now();

    QString summary = QStringLiteral("reports on screen");
    qint64 closed = appeared;
    qsizetype attempts = 0;
    for (int report = 1; report <= 3; ++report) {
        QList<WId> boxes;
        QTRY_VERIFY_WITH_TIMEOUT((boxes = reportWindows()).size() == 1, 5000);
        const WId box = boxes.first();
        summary += QString::asprintf(" %lld ms after the %s;", now() - closed,
                                     report == 1 ? "window" : "last was closed");
        // The log line, written before the box is shown, may still be on its way.
        QTRY_VERIFY_WITH_TIMEOUT(game.events(QStringLiteral("failed")).size() > attempts, 2000);
        const auto failed = game.events(QStringLiteral("failed"));
        const int number = game.events(QStringLiteral("shown")).first().number;
        QVERIFY2(failed.last().detail.contains(
                     scratch.filePath(QStringLiteral("chars/char%1.wav").arg(number))),
                 qPrintable(failed.last().detail));
        if (report == 1) {
            const qint64 after = now() - appeared;
            QVERIFY2(after > 1500 && after < 3500, qPrintable(QString::number(after)));
        }

        // Over two ticks and more: the same box alone while the attempts go on, the window still
        // drawn.
        const QSize size(300 + 40 * report, 200 + 30 * report);
        QVERIFY(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowsize"), QString::number(window),
                         QString::number(size.width()), QString::number(size.height())}));
        const qint64 opened = now();
        while (now() - opened < 4500) {
            QCOMPARE(reportWindows(), QList<WId> {box});
            QVERIFY(game.isRunning());
            QTest::qWait(250);
        }
        const qsizetype during = game.events(QStringLiteral("failed")).size() - failed.size();
        QVERIFY2(during >= 2, qPrintable(QString::number(during)));
        attempts = game.events(QStringLiteral("failed")).size();
        // What the box covers of the window is not the window's to show.
        const QRect hidden = windowGeometry(box).translated(-windowGeometry(window).topLeft());
        const QImage shot = screenshot(window);
        QCOMPARE(shot.size(), size);
        const auto shown = game.events(QStringLiteral("shown"));
        QCOMPARE(int(shown.size()), 1); // no new letter while the first is not voiced
        const QImage expected = drawnLike(shown.first().detail, shown.first().number, 1, size);
        const int differing = differingPixels(shot, expected, shot.rect(), hidden);
        QVERIFY2(differing == 0, qPrintable(QString::asprintf("%d pixels differ", differing)));
        QVERIFY(countColour(shot, isVowel(shown.first().detail) ? red : navy) > 300);
        QVERIFY2(QRegion(shot.rect())
                         .subtracted(hidden)
                         .subtracted(QRect(QPoint(0, 0), clientSize))
                         .rectCount()
                     > 0,
                 "nothing of the grown window is in sight");

        // Return on the box closes it; the next tick tries again.
        QVERIFY(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                         QString::number(box), QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(!reportWindows().contains(box), 3000);
        closed = now();
    }
    QVERIFY(game.isRunning());
    qInfo().noquote() << summary;
}

// Closing the window is how a child's lesson ends early: the game ends, and the voice it is
// saying stops with it, not at its end.
void tst_EndToEnd::closingTheWindowEndsTheGameAndItsVoice()
{
    constexpr int voiceMs = 6000;
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString copy = scratch.filePath(QStringLiteral("lepetaika"));
    QVERIFY(QFile::copy(QFileInfo(gamePath()).canonicalFilePath(), copy));
    QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("chars")));
    for (int n = 0; n < 33; ++n)
        QVERIFY(WaveWriter::writeTone(scratch.filePath(QStringLiteral("chars/char%1.wav").arg(n)),
                                      sf_count_t(voiceMs) * rate / 1000, rate));

    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    GameProcess game(copy);
    const WId window = waitForMainWindow();
    QVERIFY2(window, missingWindow().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("playing")).isEmpty(),
                              qPrintable(game.log()), 5000);
    // A second into the voice, as the recording hears it.
    QTRY_VERIFY_WITH_TIMEOUT(!recording.sounds().empty()
                                 && recording.frames() - recording.sounds().back().first > rate,
                             5000);

    const qint64 closed = now();
    QVERIFY(askToClose(window));
    QVERIFY2(game.exitsWithin(5000), qPrintable(game.log()));
    const qint64 ended = now();
    QTest::qWait(500); // for what the sink may still bring
    recording.stop();

    const auto sounds = recording.sounds();
    QCOMPARE(int(sounds.size()), 1);
    const double heard
        = recording.timeOf(sounds.front().last) - recording.timeOf(sounds.front().first);
    const double afterClose = recording.timeOf(sounds.front().last) - closed;
    const QString summary = QString::asprintf("ended %lld ms after the window was asked to close; "
                                              "the voice heard for %.0f ms of %d, %.0f ms of it "
                                              "after the close",
                                              ended - closed, heard, voiceMs, afterClose);
    QVERIFY2(ended - closed < 2000, qPrintable(summary)); // 0.1 s here, 0.3 s under ASan
    QVERIFY2(afterClose < 300, qPrintable(summary));
    qInfo().noquote() << summary;
}

// A sound library may turn SIGTERM and SIGINT into events of its own, which a Qt program never
// reads: the game would then outlive a logout, `kill` and Ctrl+C.
void tst_EndToEnd::signalEndsTheGameAtOnce_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
}

void tst_EndToEnd::signalEndsTheGameAtOnce()
{
    QFETCH(int, signal);
    GameProcess game(gamePath());
    QVERIFY2(waitForMainWindow(), missingWindow().constData());
    // Once the first voice plays, the sound is up, and with it whatever it installs.
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("playing")).isEmpty(),
                              qPrintable(game.log()), 5000);
    QVERIFY2(game.endsOnSignal(signal, 1000), qPrintable(game.log()));
}

// Natively on Wayland (no X server in this session): the letter on the compositor's screen as
// the game's form draws it, and its voice heard about 2 s later.
void tst_EndToEnd::letterIsShownAndVoicedOnWayland()
{
    QVERIFY2(!qEnvironmentVariableIsSet("DISPLAY") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY"),
             "run inside tests/harness/session with LEPETAIKA_SESSION_DISPLAY=wayland");
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    // Without decorations the window on screen is the form alone, to compare pixel by pixel.
    GameProcess game(gamePath(),
                     {QStringLiteral("QT_QPA_PLATFORM=wayland"),
                      QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION=1")});
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("shown")).isEmpty(),
                              qPrintable(game.log()), 10000);
    const auto shown = game.events(QStringLiteral("shown")).first();
    const QString letter = shown.detail;
    QCOMPARE(letter.toUpper(), alphabetUpper.at(shown.number));

    // Seen: the letter in its colour, where the window is, every pixel as the form draws it.
    const QImage expected = drawnLike(letter, shown.number, 1);
    const QRect expectedInk = inkBox(expected, expected.rect(), isLetterInk);
    QImage shot;
    QRect ink;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(ink = inkBox(shot = waylandScreenshot(), shot.rect(), isLetterInk)).isEmpty(), 5000);
    QVERIFY2(game.isRunning(), qPrintable(game.log()));
    QCOMPARE(ink.size(), expectedInk.size());
    const QRect window(ink.topLeft() - expectedInk.topLeft(), clientSize);
    QVERIFY2(shot.rect().contains(window), qPrintable(game.log()));
    const QImage onScreen = shot.copy(window);
    const int differing = differingPixels(onScreen, expected, expected.rect());
    QVERIFY2(differing == 0,
             qPrintable(QString::asprintf("the screen is not %s %d: %d pixels differ",
                                          qUtf8Printable(letter), shown.number, differing)));
    QCOMPARE(countColour(shot, isVowel(letter) ? navy : red), 0);

    // Heard: this letter's voice, about 2 s after the letter came.
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("ended")).isEmpty(),
                              qPrintable(game.log()), 10000);
    QTest::qWait(300);
    recording.stop();
    // value(0): an event of number -1 and no file if none came.
    const auto played = game.events(QStringLiteral("playing")).value(0);
    QCOMPARE(played.number, shown.number);
    const auto sounds = recording.sounds();
    QVERIFY2(sounds.size() >= 1, "nothing heard");
    const qint64 onset = sounds[0].first;
    const auto voice = readVoice(played.detail);
    QVERIFY(voice);
    const double like = likeness(recording, onset, *voice);
    const double sinceShown = recording.timeOf(onset) - shown.at;
    const QString summary = QString::asprintf(
        "on Wayland: %s (%d) at %d,%d, voice heard %.0f ms after it, likeness %.3f",
        qUtf8Printable(letter), shown.number, window.x(), window.y(), sinceShown, like);
    QVERIFY2(like > 0.8, qPrintable(summary));
    QVERIFY2(sinceShown > 1800 && sinceShown < 2400, qPrintable(summary));
    qInfo().noquote() << summary;
}

// The sound server comes while the report says it is missing: nobody presses OK, yet the letter
// is voiced by the next tick and the box goes.
void tst_EndToEnd::voicesComeBackWhileTheReportIsUp()
{
    QVERIFY(soundServer(QStringLiteral("stop")));
    GameProcess game(gamePath());
    QVERIFY2(waitForMainWindow(), missingWindow().constData());
    QTRY_COMPARE_WITH_TIMEOUT(reportWindows().size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!game.events(QStringLiteral("failed")).isEmpty(), 2000);
    QVERIFY2(game.events(QStringLiteral("failed")).last().detail.endsWith(u"no sound server"),
             qPrintable(game.log()));
    QTest::qWait(2500); // a tick or two more with the box up

    // The script returns once the server answers and its sink runs, which takes a while.
    const qint64 starting = now();
    QVERIFY(soundServer(QStringLiteral("start")));
    const qint64 back = now();
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("playing")).isEmpty(),
                              qPrintable(game.log()), 2600);
    const qint64 voiced = game.events(QStringLiteral("playing")).first().at;
    QTRY_VERIFY_WITH_TIMEOUT(reportWindows().isEmpty(), 1000);
    qInfo("The server started in %lld ms; the letter voiced %lld ms after the start began, after "
          "%lld failed attempts; the box gone",
          back - starting, voiced - starting, qint64(game.events(QStringLiteral("failed")).size()));
    QVERIFY(game.isRunning());
}

void tst_EndToEnd::closingTheWindowEndsTheGameAtOnce_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("a report on screen") << "report";
    QTest::newRow("the server stalled mid-voice") << "stalled";
}

// Whatever else is going on, closing the window ends the game within a second.
void tst_EndToEnd::closingTheWindowEndsTheGameAtOnce()
{
    QFETCH(QString, situation);
    QTemporaryDir scratch;
    QString program = gamePath();
    if (situation == u"report") { // a copy without its voices
        program = scratch.filePath(QStringLiteral("lepetaika"));
        QVERIFY(QFile::copy(QFileInfo(gamePath()).canonicalFilePath(), program));
    }
    GameProcess game(program);
    const WId window = waitForMainWindow();
    QVERIFY2(window, missingWindow().constData());
    if (situation == u"report") {
        QTRY_COMPARE_WITH_TIMEOUT(reportWindows().size(), 1, 5000);
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("playing")).isEmpty(),
                                  qPrintable(game.log()), 5000);
        QTest::qWait(50);
        QVERIFY(soundServer(QStringLiteral("pause")));
    }

    const qint64 closed = now();
    QVERIFY(askToClose(window));
    const bool ended = game.exitsWithin(endLimitMs());
    const qint64 endedMs = now() - closed;
    if (situation == u"stalled")
        QVERIFY(soundServer(QStringLiteral("resume")));
    QVERIFY2(ended, qPrintable(game.log()));
    qInfo("Closed with %s: ended %lld ms later", qUtf8Printable(situation), endedMs);
}

void tst_EndToEnd::windowDestroyedFromOutsideEndsTheGame()
{
    GameProcess game(gamePath());
    const WId window = waitForMainWindow();
    QVERIFY2(window, missingWindow().constData());
    QVERIFY(runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowclose"), QString::number(window)}));
    QVERIFY2(game.exitsWithin(endLimitMs()), qPrintable(game.log()));
}

// A folder named in Windows-1251 bytes, as an archive from elsewhere leaves it: the game finds
// its voices there, since it keeps the path as the file system's bytes.
void tst_EndToEnd::gameInAFolderNamedInAnotherEncodingIsHeard()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray folder = QFile::encodeName(scratch.path()) + "/\xc8\xe3\xf0\xfb"; // "Игры"
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    // QTemporaryDir removes by Unicode names, which these bytes are not: whatever the outcome,
    // the folder gets a plain name back at the end, so that it goes with the rest.
    const auto renameBack = qScopeGuard([&] {
        ::rename(folder.constData(), QFile::encodeName(scratch.filePath(QStringLiteral("games"))));
    });
    const QByteArray source = QFile::encodeName(QFileInfo(gamePath()).canonicalPath());
    // QProcess takes its arguments as text, which these bytes are not.
    QVERIFY(::system(("cp -r '" + source + "/lepetaika' '" + source + "/chars' '" + folder + "'")
                         .constData())
            == 0);
    // Started through a link of a plain name; the kernel names the real place.
    const QString link = scratch.filePath(QStringLiteral("game"));
    QVERIFY(::symlink((folder + "/lepetaika").constData(), QFile::encodeName(link).constData())
            == 0);

    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    GameProcess game(link);
    QVERIFY2(waitForMainWindow(), missingWindow().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("playing")).isEmpty(),
                              qPrintable(game.log()), 5000);
    QTest::qWait(1500);
    recording.stop();
    QVERIFY2(game.events(QStringLiteral("failed")).isEmpty(), qPrintable(game.log()));
    QCOMPARE_GE(int(recording.sounds().size()), 1);
}

void tst_EndToEnd::noDisplayIsOnePlainLine()
{
    QProcess game;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    game.setProcessEnvironment(env);
    game.start(gamePath(), {});
    QVERIFY(game.waitForFinished(10000));
    const QString error = QString::fromLocal8Bit(game.readAllStandardError()).trimmed();
    qInfo("Without a display: exit status %d, said: %s", game.exitCode(), qUtf8Printable(error));
    QCOMPARE(game.exitStatus(), QProcess::NormalExit);
    QCOMPARE(game.exitCode(), 1);
    QVERIFY2(!error.contains(u'\n') && error.contains(u"DISPLAY")
                 && error.contains(u"WAYLAND_DISPLAY"),
             qPrintable(error));
}

LEPETAIKA_TEST_MAIN(tst_EndToEnd)
#include "tst_e2e.moc"
