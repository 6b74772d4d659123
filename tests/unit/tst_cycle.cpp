// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle of the letters on a real window: when each letter is voiced, when the next comes,
// what a voice that cannot be opened or started does, and the end of the lesson.
#include "testmain.h"

#include "testgame.h"

#include "app/application.h"
#include "game/paths.h"
#include "sound/voiceplayer.h"
#include "ui/numberlabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>

using namespace Lepetaika;

class tst_Cycle : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void rhythmFollowsTheVoiceLength_data();
    void rhythmFollowsTheVoiceLength();
    void voicesTheLetterOnDisplay();
    void voicePathReachesThePlayerAsItStands_data();
    void voicePathReachesThePlayerAsItStands();
    void sameLetterTwiceIsVoicedTwice();
    void onlyDrawableLettersAreDrawn_data();
    void onlyDrawableLettersAreDrawn();
    void missingVoiceIsReportedAndTriedOnEveryTick();
    void attemptsGoOnWhileTheReportIsUpAndItClosesOnceAVoiceIsHeard();
    void voiceThatCannotStartIsReportedAndRetried();
    void lostDeviceCountsAsEndedAndTheGameGoesOn_data();
    void lostDeviceCountsAsEndedAndTheGameGoesOn();
    void failureAfterOpenIsReportedAtOnceAndTheLetterTriedAgain();
    void closingTheWindowEndsTheLessonAtOnce();
    void lessonEndStopsTheLetters();
    void voiceStillPlayingRunsToItsEndAfterGameOver();
    void seedGivenBeforeStartDrawsTheLetters();
    void lessonRunsOnItsOwnTimersAndEndsOnce();
};

// Each test starts with no failure open from the one before.
void tst_Cycle::init()
{
    GameApplication::instance()->recovered();
}

void tst_Cycle::rhythmFollowsTheVoiceLength_data()
{
    QTest::addColumn<int>("voiceMs");
    QTest::addColumn<QString>("ticks");
    // Each letter is voiced on the tick after it is shown, and the next one comes on the first
    // tick that finds its voice ended; ticks in between change nothing.
    // Nothing to voice, no device opened: the next letter comes on the same tick.
    QTest::newRow("zero length") << 0 << "n n n n";
    QTest::newRow("shorter than a tick") << 1000 << "v n v n v n";
    QTest::newRow("between one and two ticks") << 3000 << "v - n v - n";
    QTest::newRow("longer") << 5000 << "v - - n v - - n";
}

void tst_Cycle::rhythmFollowsTheVoiceLength()
{
    QFETCH(int, voiceMs);
    QFETCH(QString, ticks);
    GameDir dir(voiceMs);
    QVERIFY(dir.ok);
    Game game(dir.path());

    QStringList did;
    for (qsizetype i = 0; i < ticks.split(u' ').size(); ++i)
        did << game.step();
    QCOMPARE(did.join(u' '), ticks);
}

void tst_Cycle::voicesTheLetterOnDisplay()
{
    GameDir dir(1000);
    QVERIFY(dir.ok);
    Game game(dir.path());
    for (int letter = 0; letter < 5; ++letter) {
        const int shown = game.lesson->letterNumber();
        QCOMPARE(game.step(), QStringLiteral("v"));
        QCOMPARE(game.player->source(), dir.voice(shown));
        QCOMPARE(game.window->numberLabel()->text(),
                 QString::number(shown)); // still on screen while heard
        QCOMPARE(game.step(), QStringLiteral("n"));
    }
}

void tst_Cycle::voicePathReachesThePlayerAsItStands_data()
{
    QTest::addColumn<bool>("inGameDir"); // the executable's path starts with the voices' directory
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("voicePrefix");
    // At the root the game's directory keeps its separator, and the voice's path doubles it.
    QTest::newRow("installed at the root") << false << "/lepetaika"
                                           << "//chars/char";
    QTest::newRow("doubled separator in the path") << true << "//lepetaika"
                                                   << "///chars/char";
}

void tst_Cycle::voicePathReachesThePlayerAsItStands()
{
    QFETCH(bool, inGameDir);
    QFETCH(QString, executable);
    QFETCH(QString, voicePrefix);
    // Written with '/', meant with the system's separator.
    const QChar separator = Paths::nativeStyle == Paths::Style::Windows ? u'\\' : u'/';
    executable.replace(u'/', separator);
    voicePrefix.replace(u'/', separator);
    GameDir dir(500);
    QVERIFY(dir.ok);
    const QString root = inGameDir ? dir.path() : QString();
    Game game(dir.path());
    game.lesson->setBaseDir(Paths::directoryOf(QFile::encodeName(root + executable)));
    ReportRecorder reports;

    game.tick();
    QCOMPARE(game.player->source(),
             root + voicePrefix + QString::number(game.lesson->letterNumber())
                 + QStringLiteral(".wav"));
    // Which opens the same file as the path written plainly: the voice is heard if it is there.
    const bool there = QFileInfo::exists(game.player->source());
    QCOMPARE(there, inGameDir);
    QCOMPARE(game.output->startCount, there ? 1 : 0);
    QCOMPARE(reports.texts.size(), there ? 0 : 1);
}

void tst_Cycle::sameLetterTwiceIsVoicedTwice()
{
    // A seed whose first two letters are the same.
    uint64_t seed = 0;
    for (RandomSource random;; ++seed) {
        random.seed(seed);
        const int first = random.below(33);
        random.coinFlip();
        if (random.below(33) == first)
            break;
    }

    GameDir dir(500);
    QVERIFY(dir.ok);
    Game game(dir.path());
    game.lesson->seed(seed);
    game.lesson->nextLetter();
    const QString voice = dir.voice(game.lesson->letterNumber());

    QCOMPARE(game.step(), QStringLiteral("v"));
    QCOMPARE(game.step(), QStringLiteral("n"));
    QCOMPARE(game.player->source(), voice);
    QCOMPARE(game.step(), QStringLiteral("v"));
    QCOMPARE(game.output->openCount, 2);
    QCOMPARE(game.output->startCount, 2);
    QCOMPARE(game.player->source(), voice);
}

void tst_Cycle::onlyDrawableLettersAreDrawn_data()
{
    const auto numbersFrom = [](int from) {
        QList<int> numbers;
        for (int n = from; n < 33; ++n)
            numbers << n;
        return numbers;
    };
    QTest::addColumn<QList<int>>("drawable");
    QTest::addColumn<bool>("asWithout"); // every letter is drawn, in the same order as without
    QTest::newRow("one") << QList<int> {7} << false;
    QTest::newRow("two") << QList<int> {0, 32} << false;
    QTest::newRow("all but one") << numbersFrom(1) << false;
    QTest::newRow("none") << QList<int> {} << true;
    QTest::newRow("all") << numbersFrom(0) << true;
}

// The web page lets the lesson draw only the letters whose voices have come.
void tst_Cycle::onlyDrawableLettersAreDrawn()
{
    QFETCH(QList<int>, drawable);
    QFETCH(bool, asWithout);
    QTemporaryDir empty;
    Game filtered(empty.path(), nullptr, Lesson::Clock::Manual);
    Game plain(empty.path(), nullptr, Lesson::Clock::Manual);
    filtered.lesson->setDrawable([&drawable](int number) { return drawable.contains(number); });
    filtered.lesson->seed(1);
    plain.lesson->seed(1);
    QSet<int> drawn;
    bool sameOrder = true;
    for (int i = 0; i < 1000; ++i) {
        filtered.lesson->nextLetter();
        plain.lesson->nextLetter();
        drawn << filtered.lesson->letterNumber();
        sameOrder = sameOrder && filtered.lesson->letterNumber() == plain.lesson->letterNumber()
            && filtered.lesson->isLowerCase() == plain.lesson->isLowerCase();
    }
    if (asWithout) {
        QVERIFY(sameOrder);
        QCOMPARE(drawn.size(), 33);
    } else {
        QCOMPARE(drawn, QSet<int>(drawable.cbegin(), drawable.cend()));
    }
}

void tst_Cycle::missingVoiceIsReportedAndTriedOnEveryTick()
{
    QTemporaryDir empty; // no chars/ at all
    Game game(empty.path());
    ReportRecorder reports;
    const int letter = game.lesson->letterNumber();
    const QString caption = game.window->letterPanel()->text();

    for (int i = 1; i <= 4; ++i) {
        game.tick();
        QCOMPARE(reports.texts.size(), i); // every attempt is reported, one at a time
        QVERIFY(game.lesson->isVoiceDue());
        QCOMPARE(game.lesson->letterNumber(), letter); // no second letter
        QCOMPARE(game.window->letterPanel()->text(), caption);
    }
    const QString file
        = QDir::toNativeSeparators(empty.path() + QStringLiteral("/chars/char%1.wav").arg(letter));
    QCOMPARE(reports.titles.first(), QStringLiteral("Лепетайка"));
    QVERIFY2(reports.texts.first().contains(file), qPrintable(reports.texts.first()));
    QVERIFY(reports.texts.first().endsWith(u'.'));
    QCOMPARE(game.output->openCount, 0); // no device was opened for a file that is not there
}

// Nobody needs to press OK: the report stays one box while the attempts go on, and it closes by
// itself once a voice is heard, not as soon as one opens.
void tst_Cycle::attemptsGoOnWhileTheReportIsUpAndItClosesOnceAVoiceIsHeard()
{
    QTemporaryDir scratch;
    Game game(scratch.path()); // no chars/ yet
    GameApplication *app = GameApplication::instance();
    const int letter = game.lesson->letterNumber();

    for (int i = 1; i <= 3; ++i)
        game.tick();
    QMessageBox *box = app->reportBox();
    QVERIFY(box && box->isVisible());
    QVERIFY(app->hasOpenFailure());
    QVERIFY2(box->text().contains(
                 QDir::toNativeSeparators(QStringLiteral("/chars/char%1.wav").arg(letter))),
             qPrintable(box->text()));
    QVERIFY2(box->informativeText().contains(u'3'), qPrintable(box->informativeText()));
    const auto boxes = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::count_if(windows.cbegin(), windows.cend(), [](QWidget *widget) {
            return qobject_cast<QMessageBox *>(widget) && widget->isVisible();
        });
    };
    QCOMPARE(boxes(), 1);

    GameDir voices(1000);
    QVERIFY(voices.ok);
    QVERIFY(QFile::rename(voices.path() + QStringLiteral("/chars"),
                          scratch.path() + QStringLiteral("/chars")));
    game.tick();
    QCOMPARE(game.output->startCount, 1);
    QVERIFY(!game.lesson->isVoiceDue());
    QVERIFY(box->isVisible());
    game.play(std::chrono::milliseconds(10));
    QVERIFY(!box->isVisible());
    QVERIFY(!app->hasOpenFailure());
    QCOMPARE(boxes(), 0);
}

void tst_Cycle::voiceThatCannotStartIsReportedAndRetried()
{
    GameDir dir(1000);
    QVERIFY(dir.ok);
    Game game(dir.path());
    ReportRecorder reports;
    const int letter = game.lesson->letterNumber();

    game.output->startError
        = AudioError(AudioError::Kind::SystemError, QStringLiteral("device busy"));
    game.tick();
    game.tick();
    QCOMPARE(reports.texts.size(), 2);
    QVERIFY2(reports.texts.first().contains(dir.voice(letter)), qPrintable(reports.texts.first()));
    QVERIFY2(reports.texts.first().contains(QStringLiteral("device busy")),
             qPrintable(reports.texts.first()));
    QVERIFY(game.lesson->isVoiceDue());
    QCOMPARE(game.lesson->letterNumber(), letter);

    // Once it can start, the same letter is heard and the game goes on.
    game.output->startError.reset();
    QCOMPARE(game.step(), QStringLiteral("v"));
    QCOMPARE(game.output->startCount, 1);
    QCOMPARE(game.player->source(), dir.voice(letter));
    QCOMPARE(game.step(), QStringLiteral("n"));
    QCOMPARE(reports.texts.size(), 2);
}

void tst_Cycle::lostDeviceCountsAsEndedAndTheGameGoesOn_data()
{
    QTest::addColumn<bool>("toldWhy");
    // PulseAudio's output leaves the telling to the next open(); waveOut's tells why at once.
    QTest::newRow("not told why") << false;
    QTest::newRow("told why") << true;
}

void tst_Cycle::lostDeviceCountsAsEndedAndTheGameGoesOn()
{
    QFETCH(bool, toldWhy);
    GameDir dir(5000);
    QVERIFY(dir.ok);
    Game game(dir.path());
    ReportRecorder reports;
    const int letter = game.lesson->letterNumber();
    QCOMPARE(game.step(), QStringLiteral("v"));
    // The sound server went away in the middle of the voice.
    if (toldWhy)
        game.output->loseDevice(AudioError(AudioError::Kind::DeviceLost));
    else
        game.output->loseDevice();
    QCoreApplication::processEvents(); // what the output tells comes through the event loop
    QCOMPARE(game.step(), QStringLiteral("n"));
    QCOMPARE(game.step(), QStringLiteral("v"));
    QCOMPARE(game.output->openCount, 2); // the lost voice is not tried again
    if (!toldWhy) {
        QVERIFY(reports.texts.isEmpty());
    } else {
        QCOMPARE(reports.texts,
                 QStringList(QStringLiteral("Cannot play sound file \"%1\": the audio device was "
                                            "lost.")
                                 .arg(dir.voice(letter))));
    }
}

// PipeWire takes a stream and only then finds no device for it: that letter's attempt failed,
// and is reported as it fails, not with the next letter; it is not counted as heard.
void tst_Cycle::failureAfterOpenIsReportedAtOnceAndTheLetterTriedAgain()
{
    GameDir dir(1000);
    QVERIFY(dir.ok);
    Game game(dir.path());
    ReportRecorder reports;
    GameApplication *app = GameApplication::instance();
    const int letter = game.lesson->letterNumber();
    const QString expected
        = QStringLiteral("Cannot open sound file \"%1\": no audio output device.")
              .arg(dir.voice(letter));

    game.tick();
    QCOMPARE(game.output->startCount, 1);
    game.output->failAfterOpen(AudioError(AudioError::Kind::NoDevice));
    QTRY_COMPARE(reports.texts.size(), 1); // from the output's thread, through the event loop
    QCOMPARE(reports.texts.last(), expected);
    QVERIFY(app->hasOpenFailure());

    // The next ticks try that letter again, each reported while there is no device.
    game.output->openError = AudioError(AudioError::Kind::NoDevice);
    game.tick();
    game.tick();
    QCOMPARE(reports.texts, QStringList(3, expected));
    QCOMPARE(game.lesson->letterNumber(), letter);

    // Once there is one, the next tick plays it, the report goes, and the game goes on.
    game.output->openError.reset();
    QCOMPARE(game.step(), QStringLiteral("v"));
    QCOMPARE(game.output->startCount, 2);
    QVERIFY(!app->hasOpenFailure());
    QCOMPARE(game.step(), QStringLiteral("n"));
    QCOMPARE(game.step(), QStringLiteral("v"));
    QCOMPARE(reports.texts.size(), 3);

    // A failure told of a sound that is already closed is not the new one's.
    game.output->failAfterOpen(AudioError(AudioError::Kind::NoDevice));
    game.player->play();
    QTest::qWait(10);
    QCOMPARE(reports.texts.size(), 3);
}

// However long the window system then takes to take the window away (Wine waits up to 2 s for a
// window manager), no letter is drawn and no voice goes on once the window is closing.
void tst_Cycle::closingTheWindowEndsTheLessonAtOnce()
{
    GameDir dir(5000);
    QVERIFY(dir.ok);
    Game game(dir.path());
    QCOMPARE(game.step(), QStringLiteral("v"));
    QVERIFY(game.window->close());
    QVERIFY(!game.output->isOpen());
    QCOMPARE(game.step(), QStringLiteral("-"));
    QVERIFY(!game.lesson->isRunning());
    for (const QTimer *timer : game.lesson->findChildren<QTimer *>())
        QVERIFY(!timer->isActive());
}

void tst_Cycle::lessonEndStopsTheLetters()
{
    GameDir dir(1000);
    QVERIFY(dir.ok);
    Game game(dir.path());
    QCOMPARE(game.step(), QStringLiteral("v"));
    QCOMPARE(game.step(), QStringLiteral("n")); // a new letter is due, not yet voiced
    const QColor colour = game.window->letterPanel()->palette().color(QPalette::WindowText);
    const QString number = game.window->numberLabel()->text();
    const int opens = game.output->openCount;

    game.end();
    QVERIFY(!game.lesson->isRunning());
    QCOMPARE(game.window->letterPanel()->text(), QStringLiteral("Game over"));
    QCOMPARE(game.window->letterPanel()->palette().color(QPalette::WindowText), colour);
    QCOMPARE(game.window->numberLabel()->text(), number);

    // No tick comes any more: the due letter is never voiced, not even by a test's own tick.
    QTest::qWait(2100);
    game.tick();
    QCOMPARE(game.output->openCount, opens);

    // Later lesson ticks change nothing that can be seen.
    game.end();
    QCOMPARE(game.window->letterPanel()->text(), QStringLiteral("Game over"));
    QCOMPARE(game.window->letterPanel()->palette().color(QPalette::WindowText), colour);
    QCOMPARE(game.window->numberLabel()->text(), number);
    QCOMPARE(game.output->openCount, opens);
}

void tst_Cycle::voiceStillPlayingRunsToItsEndAfterGameOver()
{
    using namespace std::chrono_literals;
    GameDir dir(5000);
    QVERIFY(dir.ok);
    Game game(dir.path());
    game.tick();
    QVERIFY(game.output->isStarted());
    QCOMPARE(game.output->advance(1000ms), 1000);

    game.end();
    QCOMPARE(game.window->letterPanel()->text(), QStringLiteral("Game over"));
    // The last 4 s of the voice are still heard, to the last frame, and then it has ended.
    QSignalSpy finished(game.player.get(), &VoicePlayer::finished);
    QCOMPARE(game.play(10000ms), 4000);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!game.player->isPlaying());
    QCOMPARE(game.output->openCount, 1);
}

void tst_Cycle::seedGivenBeforeStartDrawsTheLetters()
{
    VoicePlayer player(std::make_unique<FakeAudioOutput>());
    Lesson lesson(player, Lesson::Clock::Manual);
    QSignalSpy shown(&lesson, &Lesson::letterChanged);
    lesson.seed(7);
    lesson.start();
    RandomSource random;
    random.seed(7);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(lesson.letterNumber(), random.below(33));
    QCOMPARE(lesson.isLowerCase(), random.coinFlip());
}

// The lesson's own timers, short: its ticks voice the letters and move on, and its end comes
// once, however long it then waits.
void tst_Cycle::lessonRunsOnItsOwnTimersAndEndsOnce()
{
    using namespace std::chrono_literals;
    GameDir dir(20);
    QVERIFY(dir.ok);
    Game game(dir.path(), nullptr, Lesson::Clock::Timers, LessonIntervals {50ms, 600ms});
    QSignalSpy shown(game.lesson.get(), &Lesson::letterChanged);
    QSignalSpy finished(game.lesson.get(), &Lesson::finished);
    QTimer device; // the fake output's time runs as the clock's
    QObject::connect(&device, &QTimer::timeout, [&game] { game.output->advance(10ms); });
    device.start(10ms);

    QVERIFY(finished.wait(5000));
    QVERIFY(!game.lesson->isRunning());
    // 600 ms of 50 ms ticks, each voice ended within a tick: a letter every other tick.
    QCOMPARE_GE(game.output->startCount, 3);
    QCOMPARE_GE(shown.size(), 3);
    QCOMPARE_LE(shown.size(), 7);
    const int starts = game.output->startCount;
    QTest::qWait(1500);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(game.output->startCount, starts);
}

LEPETAIKA_TEST_MAIN(tst_Cycle)
#include "tst_cycle.moc"
