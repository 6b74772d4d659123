// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows build as a child meets it, under Wine (tools/windows/test runs it inside
// tests/harness/session): LEPETAIKA_GAME starts the Windows game, LEPETAIKA_WIN_BASEDIR is the
// folder it should find itself in, as Windows writes it, and LEPETAIKA_VOICES the same voices'
// folder as this system reads it; LEPETAIKA_STAGE is the unpacked package, LEPETAIKA_WINE the
// program that runs a Windows one, LEPETAIKA_PLAYSOUND a script that runs tests/playsound.cpp.
// Seen and heard with the Linux end-to-end tests' harness.
#include "testmain.h"

#include "e2eharness.h"
#include "wavewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

using namespace Lepetaika;

using namespace E2E;

class tst_Wine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowsGameIsShownAndVoicedInTurn();
    void windowsGameWithoutSinkReportsThenPlaysOnceOneIsThere();
    void windowsGameWithoutSoundServerSaysNoDevice();
    void soundIsHeardFromPlayToCloseOnly();
    void closingTheWindowEndsTheGameAtOnce_data();
    void closingTheWindowEndsTheGameAtOnce();
    void serverDyingMidVoiceIsReportedAndTheGameGoesOn();
    void serverStalledBetweenVoicesIsReportedAndTheVoicesComeBack();
};

void tst_Wine::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY") && qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run inside tests/harness/session");
    QVERIFY2(QFileInfo(gamePath()).isExecutable(), qPrintable(gamePath()));
    QVERIFY2(gameWindows().isEmpty(), "the display already shows a game");
}

namespace {
// The Windows game's voice of `number` as it names it, and the same file here.
QString windowsVoiceName(int number)
{
    return qEnvironmentVariable("LEPETAIKA_WIN_BASEDIR")
        + QStringLiteral("\\chars\\char%1.wav").arg(number);
}
QString voiceHere(int number)
{
    return qEnvironmentVariable("LEPETAIKA_VOICES") + QStringLiteral("/char%1.wav").arg(number);
}

// A Unix path as a Windows program sees it, through Wine's Z: drive.
QString windowsPath(const QString &path)
{
    return QStringLiteral("Z:") + QString(path).replace(u'/', u'\\');
}

QString shellQuoted(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// A script in `dir` that runs `command` with `arguments`: GameProcess starts programs without any.
QString writeScript(const QTemporaryDir &dir, const QString &command, const QStringList &arguments)
{
    QString path = dir.filePath(QStringLiteral("run"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    QString line = QStringLiteral("#!/bin/sh\nexec ") + shellQuoted(command);
    for (const QString &argument : arguments)
        line += u' ' + shellQuoted(argument);
    script.write((line + u'\n').toUtf8());
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
}

// A copy of the Windows game whose every voice is a tone of `voiceMs`, and the script that starts
// it: a voice that is still going when the test acts.
struct ToneGame
{
    explicit ToneGame(int voiceMs)
    {
        const QString stage = qEnvironmentVariable("LEPETAIKA_STAGE");
        const QString game = dir.filePath(QStringLiteral("game"));
        if (!runTool(QStringLiteral("cp"), {QStringLiteral("-r"), stage, game}))
            return;
        for (int n = 0; n < 33; ++n)
            if (!WaveWriter::writeTone(game + QStringLiteral("/chars/char%1.wav").arg(n),
                                       sf_count_t(voiceMs) * rate / 1000, rate))
                return;
        script = writeScript(dir, qEnvironmentVariable("LEPETAIKA_WINE"),
                             {windowsPath(game + QStringLiteral("/lepetaika.exe"))});
    }
    QTemporaryDir dir;
    QString script; // empty if the copy failed
};

// The report boxes beside the game's main window. Wine gives a message box no dialog type: it is
// the game's other window.
QList<WId> reportsBeside(WId window)
{
    QList<WId> others = gameWindows();
    others.removeAll(window);
    return others;
}

// A verb of the sound server run when the test ends, unless the test has mended the server
// itself: the tests after it need the server whole, whatever becomes of this one.
struct ServerMend
{
    explicit ServerMend(QString verb) : verb(std::move(verb)) { }
    ~ServerMend()
    {
        if (!done)
            soundServer(verb);
    }
    ServerMend(const ServerMend &) = delete;
    ServerMend &operator=(const ServerMend &) = delete;
    QString verb;
    bool done = false;
};

} // namespace

// What Windows draws differs in its detail from Linux (another style, another rasteriser), so
// the screen is read for what a child sees: the letter in its colour. What is heard must be the
// shown letter's file, 2 s after the letter, and the next voice 4 s after it.
void tst_Wine::windowsGameIsShownAndVoicedInTurn()
{
    // As the Linux end-to-end tests allow.
    constexpr double heardSlackMs = 40;
    constexpr int letters = 3;
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    GameProcess game(gamePath());
    const WId window = waitForMainWindow();
    QVERIFY2(window,
             qPrintable(QString::fromUtf8(missingWindow()) + QStringLiteral("; its log: ")
                        + game.log()));

    QString summary;
    // The first letter's screenshot, before its voice has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!game.events(QStringLiteral("shown")).isEmpty(), 5000);
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!inkBox(shot = screenshot(window), shot.rect(), isLetterInk).isEmpty(),
                             5000);
    const QString first = game.events(QStringLiteral("shown")).first().detail;
    const QColor colour = isVowel(first) ? red : navy;
    const int inked = countColour(shot, colour);
    QVERIFY2(inked > 500, qPrintable(QString::asprintf("%d pixels of the letter's colour", inked)));
    QCOMPARE(countColour(shot, colour == red ? navy : red), 0);
    const QRect ink = inkBox(shot, shot.rect(), isLetterInk);
    summary += QString::asprintf("window %dx%d, %s in %s, %d pixels, %dx%d; ", shot.width(),
                                 shot.height(), qUtf8Printable(first),
                                 colour == red ? "red" : "navy", inked, ink.width(), ink.height());

    QTRY_VERIFY_WITH_TIMEOUT(game.events(QStringLiteral("ended")).size() >= letters
                                 || !game.events(QStringLiteral("failed")).isEmpty(),
                             30000);
    QVERIFY2(game.events(QStringLiteral("failed")).isEmpty(), qPrintable(game.log()));
    QTest::qWait(300);
    recording.stop();
    QVERIFY2(game.isRunning(), qPrintable(game.log()));

    const auto shown = game.events(QStringLiteral("shown"));
    const auto playing = game.events(QStringLiteral("playing"));
    const auto sounds = recording.sounds();
    QVERIFY2(
        int(sounds.size()) >= letters && int(playing.size()) >= letters,
        qPrintable(QString::asprintf("%d sounds heard; log: ", int(sounds.size())) + game.log()));
    for (int i = 0; i < letters; ++i) {
        const int number = shown[i].number;
        QCOMPARE(playing[i].number, number);
        QCOMPARE(playing[i].detail, windowsVoiceName(number));
        const auto voice = readVoice(voiceHere(number));
        QVERIFY(voice);
        const Recording::Sound &sound = sounds[size_t(i)];
        const double like = likeness(recording, sound.first, *voice);
        QVERIFY2(like > 0.8,
                 qPrintable(QString::asprintf("voice %d is unlike char%d.wav: %.3f", i + 1, number,
                                              like)));
        // Heard whole: a voice cut short still looks like its file over what was heard.
        const double heard = recording.timeOf(sound.last) - recording.timeOf(sound.first);
        const double fileMs = soundOf(*voice).ms();
        if (std::abs(heard - fileMs) >= heardSlackMs) // to be listened to, beside the voice
            QFAIL(qPrintable(QString::asprintf("voice %d heard for %.0f ms, char%d.wav sounds "
                                               "%.0f ms; ",
                                               i + 1, heard, number, fileMs)
                             + keepRecording(recording)));
        const double sinceShown = recording.timeOf(sound.first) - shown[i].at;
        QVERIFY2(
            sinceShown > 1800 && sinceShown < 2500,
            qPrintable(QString::asprintf("voice %d %.0f ms after its letter", i + 1, sinceShown)));
        summary += QString::asprintf("%s(%d) heard %.0f ms after shown for %.0f ms (its file "
                                     "%.0f ms), likeness %.3f",
                                     qUtf8Printable(shown[i].detail), number, sinceShown, heard,
                                     fileMs, like);
        if (i > 0) {
            const double apart
                = recording.timeOf(sound.first) - recording.timeOf(sounds[size_t(i - 1)].first);
            QVERIFY2(
                std::abs(apart - 4000) < 150,
                qPrintable(QString::asprintf("voice %d %.0f ms after the last", i + 1, apart)));
            summary += QString::asprintf(", %.0f ms after the last", apart);
        }
        summary += QStringLiteral("; ");
    }
    qInfo().noquote() << summary;
}

// With no sink the open fails like any other: a report, no crash. Once a sink is there the voice
// comes by itself, with nobody pressing OK.
void tst_Wine::windowsGameWithoutSinkReportsThenPlaysOnceOneIsThere()
{
    QVERIFY(soundServer(QStringLiteral("unload-sink")));
    ServerMend sinkBack(QStringLiteral("load-sink"));
    QTRY_VERIFY(runTool(QStringLiteral("pactl"),
                        {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                    .value_or("x")
                    .trimmed()
                    .isEmpty());

    GameProcess game(gamePath());
    const WId window = waitForMainWindow();
    QVERIFY2(window, qPrintable(game.log()));
    const auto reports = [window] { return reportsBeside(window); };
    QTRY_VERIFY_WITH_TIMEOUT(!reports().isEmpty(), 6000);
    const auto failed = game.events(QStringLiteral("failed"));
    QVERIFY2(!failed.isEmpty(), qPrintable(game.log()));
    QVERIFY2(failed.first().detail.contains(QStringLiteral("no audio output device")),
             qPrintable(failed.first().detail));
    QTest::qWait(3000); // more ticks go by: still running, no letter drawn anew
    QVERIFY(game.isRunning());
    QCOMPARE(int(game.events(QStringLiteral("shown")).size()), 1);
    QCOMPARE(int(reports().size()), 1);

    // Loaded at once, as a card that is plugged in (without the silent stream of load-sink).
    QVERIFY(runTool(QStringLiteral("pactl"),
                    {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                     QStringLiteral("sink_name=lepetaika")}));
    sinkBack.done = true;
    const qint64 loaded = now();
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    // Nobody presses OK: the voice of the letter that failed comes by itself, the box goes, and
    // the game goes on to the next letter, whose voice is recorded whole.
    QTRY_VERIFY_WITH_TIMEOUT(game.events(QStringLiteral("ended")).size() >= 2, 15000);
    // The new null sink runs in 2-second blocks while no other stream keeps it busy.
    QTest::qWait(2500);
    recording.stop();
    QVERIFY(game.isRunning());
    const auto playing = game.events(QStringLiteral("playing"));
    // The very letter that could not be voiced: the first, the only one shown until then.
    const int failedNumber = game.events(QStringLiteral("shown")).first().number;
    QCOMPARE(playing.first().number, failedNumber);
    QVERIFY(reports().isEmpty());
    // Its voice played to its end on the sink, with no new attempt of the game's. (The new sink
    // sends its first sound to the recording some 2 s late, after that voice.)
    const auto ended = game.events(QStringLiteral("ended"));
    QCOMPARE(ended.first().number, failedNumber);
    QVERIFY(ended.first().at > loaded);
    const auto sounds = recording.sounds();
    QVERIFY(!sounds.empty());
    // The next letter's voice: the first played after that end (each attempt at the failed
    // letter is logged as played, since waveOut tells its failure only afterwards).
    const auto next = std::find_if(playing.begin(), playing.end(),
                                   [&](const auto &each) { return each.at > ended.first().at; });
    QVERIFY2(next != playing.end(), qPrintable(game.log()));
    const int number = next->number;
    const auto voice = readVoice(voiceHere(number));
    QVERIFY(voice);
    const auto second = std::min_element(sounds.begin(), sounds.end(), [&](auto x, auto y) {
        return std::abs(recording.timeOf(x.first) - next->at)
            < std::abs(recording.timeOf(y.first) - next->at);
    });
    const double like = likeness(recording, second->first, *voice);
    QVERIFY2(like > 0.8, qPrintable(QString::asprintf("unlike char%d.wav: %.3f", number, like)));
    qInfo().noquote() << QString::asprintf(
        "report: %s; the failed letter voiced by itself, its end seen %lld ms after the sink "
        "came, the box gone; the next voice char%d.wav heard (likeness %.3f)",
        qUtf8Printable(failed.first().detail), ended.first().at - loaded, number, like);
}

// With no sound server at all Wine falls back to ALSA, which finds no card: Windows then counts
// no device, and the report must say so rather than pass on the open's error code.
void tst_Wine::windowsGameWithoutSoundServerSaysNoDevice()
{
    GameProcess game(gamePath(), {QStringLiteral("PULSE_SERVER=unix:/nonexistent/native")});
    QVERIFY2(waitForMainWindow(), qPrintable(game.log()));
    QTRY_VERIFY_WITH_TIMEOUT(!game.events(QStringLiteral("failed")).isEmpty(), 8000);
    const QString report = game.events(QStringLiteral("failed")).first().detail;
    QVERIFY2(report.contains(QStringLiteral(": no audio output device")), qPrintable(report));
    QVERIFY(game.isRunning());
}

// A sound opened a second before it is played is silent until then, and one closed halfway is
// silent at once: the game never does either, so tests/e2e/playsound.cpp does them.
void tst_Wine::soundIsHeardFromPlayToCloseOnly()
{
    constexpr int toneMs = 3000, playedMs = 700;
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    QVERIFY(WaveWriter::writeTone(tone, sf_count_t(toneMs) * rate / 1000, rate));
    const QString script
        = writeScript(dir, qEnvironmentVariable("LEPETAIKA_PLAYSOUND"),
                      {windowsPath(tone), QStringLiteral("open"), QStringLiteral("wait:1000"),
                       QStringLiteral("play"), QStringLiteral("wait:%1").arg(playedMs),
                       QStringLiteral("close"), QStringLiteral("wait:1500")});
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    GameProcess player(script);
    QVERIFY2(player.exitsWithin(15000), qPrintable(player.log()));
    QTest::qWait(300);
    recording.stop();

    const auto opened = player.events(QStringLiteral("opened"));
    const auto playing = player.events(QStringLiteral("playing"));
    const auto closed = player.events(QStringLiteral("closed"));
    QVERIFY2(opened.size() == 1 && playing.size() == 1 && closed.size() == 1,
             qPrintable(player.log()));
    const auto sounds = recording.sounds();
    QCOMPARE(int(sounds.size()), 1);
    const double started = recording.timeOf(sounds.front().first) - playing.first().at;
    const double afterClose = recording.timeOf(sounds.front().last) - closed.first().at;
    const QString summary = QString::asprintf(
        "opened %lld ms before play; heard from %.0f ms after play to %.0f ms after close",
        playing.first().at - opened.first().at, started, afterClose);
    // The sink brings a sound some 20 ms after the program's log line, give or take the clock.
    QVERIFY2(started > -50 && started < 150, qPrintable(summary));
    QVERIFY2(afterClose < 100, qPrintable(summary));
    qInfo().noquote() << summary;
}

void tst_Wine::closingTheWindowEndsTheGameAtOnce_data()
{
    QTest::addColumn<bool>("stalled");
    QTest::newRow("mid-voice") << false;
    QTest::newRow("the sound server stalled mid-voice") << true;
}

// Closed in the middle of a voice, the window goes at once, no tick comes after it, the voice
// stops and the game ends within a second, even with a sound server that answers nobody.
void tst_Wine::closingTheWindowEndsTheGameAtOnce()
{
    QFETCH(bool, stalled);
    ToneGame copy(6000);
    QVERIFY(!copy.script.isEmpty());
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    GameProcess game(copy.script);
    const WId window = waitForMainWindow();
    QVERIFY2(window, qPrintable(game.log()));
    QTRY_VERIFY_WITH_TIMEOUT(!recording.sounds().empty()
                                 && recording.frames() - recording.sounds().back().first > rate,
                             8000);
    if (stalled)
        QVERIFY(soundServer(QStringLiteral("pause")));

    // So that what is measured is the game, not Wine's wait for a window manager (which every
    // desktop has). Just before the close: Wine reads the property's change before the request.
    QVERIFY(actAsWindowManager(window));
    const qint64 closed = now();
    QVERIFY(askToClose(window));
    QTRY_VERIFY_WITH_TIMEOUT(gameWindows().isEmpty(), 5000);
    const qint64 gone = now() - closed;
    // With the server stalled, the worker is stuck in waveOutReset inside Wine's sound driver,
    // and Wine takes up to 2.4 s to end such a process, at times with a crash of its own.
    const bool ended = stalled ? QTest::qWaitFor([&] { return !game.isRunning(); }, 5000)
                               : game.exitsWithin(5000);
    const qint64 endedMs = now() - closed;
    if (stalled)
        QVERIFY(soundServer(QStringLiteral("resume")));
    QTest::qWait(300);
    recording.stop();
    QVERIFY2(ended, qPrintable(game.log()));

    QString summary = QString::asprintf("window gone %lld ms after the close, game ended %lld ms "
                                        "after",
                                        gone, endedMs);
    if (!stalled) {
        const auto sounds = recording.sounds();
        QVERIFY(!sounds.empty());
        const double afterClose = recording.timeOf(sounds.back().last) - closed;
        summary += QString::asprintf(", the voice heard %.0f ms after the close", afterClose);
        QVERIFY2(afterClose < 300, qPrintable(summary));
    }
    for (const QString &what : {QStringLiteral("shown"), QStringLiteral("playing")})
        for (const GameProcess::Event &event : game.events(what))
            QVERIFY2(
                event.at < closed,
                qPrintable(
                    QStringLiteral("%1 %2 after the close; %3").arg(what, event.detail, summary)));
    QVERIFY2(gone < 300, qPrintable(summary));
    QVERIFY2(endedMs < (stalled ? 3000 : endLimitMs()), qPrintable(summary));
    qInfo().noquote() << summary;
}

// With the server gone mid-voice waveOut gives none of its buffers back: the voice must end as a
// lost device, be reported, and the game go on to the next letter. The server is back afterwards.
void tst_Wine::serverDyingMidVoiceIsReportedAndTheGameGoesOn()
{
    ToneGame copy(6000);
    QVERIFY(!copy.script.isEmpty());
    GameProcess game(copy.script);
    QVERIFY2(waitForMainWindow(), qPrintable(game.log()));
    QTRY_VERIFY_WITH_TIMEOUT(!game.events(QStringLiteral("playing")).isEmpty(), 8000);
    QTest::qWait(1000);
    const qint64 killed = now();
    QVERIFY(soundServer(QStringLiteral("kill")));
    // The limit of silence, then the next tick tells it; a second more for the clocks.
    QTRY_VERIFY_WITH_TIMEOUT(!game.events(QStringLiteral("failed")).isEmpty(), 4500);
    const auto failed = game.events(QStringLiteral("failed")).first();
    // The next letter follows on a later tick.
    QTRY_VERIFY_WITH_TIMEOUT(game.events(QStringLiteral("shown")).size() >= 2, 5000);
    const qint64 next = game.events(QStringLiteral("shown")).at(1).at;
    QVERIFY(soundServer(QStringLiteral("start")));
    QVERIFY(game.isRunning());
    QVERIFY2(failed.detail.contains(QStringLiteral(": the audio device was lost")),
             qPrintable(failed.detail));
    qInfo().noquote() << QString::asprintf("reported %lld ms after the server died, the next "
                                           "letter shown %lld ms after: %s",
                                           failed.at - killed, next - killed,
                                           qUtf8Printable(failed.detail));
}

// Stalled between voices, the server leaves the next waveOutOpen hanging inside Wine until it
// runs again. The game must not hang with it: the letter is reported as not answered, and once
// the server runs again its voice comes by itself, whole, and the game goes on.
void tst_Wine::serverStalledBetweenVoicesIsReportedAndTheVoicesComeBack()
{
    GameProcess game(gamePath());
    const WId window = waitForMainWindow();
    QVERIFY2(window, qPrintable(game.log()));
    // The first voice has played out and its device is closed: the next one opens anew.
    QTRY_VERIFY_WITH_TIMEOUT(!game.events(QStringLiteral("ended")).isEmpty(), 8000);
    ServerMend resume(QStringLiteral("resume"));
    QVERIFY(soundServer(QStringLiteral("pause")));
    const qint64 paused = now();
    const auto reports = [window] { return reportsBeside(window); };
    // The next tick opens the voice, the one after it finds the open unanswered for over the
    // limit; a second more for the clocks.
    QTRY_VERIFY_WITH_TIMEOUT(!game.events(QStringLiteral("failed")).isEmpty(), 5500);
    const auto failed = game.events(QStringLiteral("failed")).first();
    QVERIFY2(failed.detail.contains(QStringLiteral(": the audio device does not answer")),
             qPrintable(failed.detail));
    QTRY_VERIFY_WITH_TIMEOUT(!reports().isEmpty(), 2000);
    QVERIFY(game.isRunning());
    const auto shown = game.events(QStringLiteral("shown"));
    QCOMPARE(int(shown.size()), 2);
    const int stalledNumber = shown.at(1).number;

    QVERIFY(soundServer(QStringLiteral("resume")));
    resume.done = true;
    const qint64 resumed = now();
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    // Nobody presses OK: the stalled letter is voiced to its end by itself and the box goes.
    QTRY_VERIFY_WITH_TIMEOUT(game.events(QStringLiteral("ended")).size() >= 2, 8000);
    QTest::qWait(300);
    recording.stop();
    QVERIFY(game.isRunning());
    const auto ended = game.events(QStringLiteral("ended"));
    QCOMPARE(ended.at(1).number, stalledNumber);
    QVERIFY(reports().isEmpty());
    const auto voice = readVoice(voiceHere(stalledNumber));
    QVERIFY(voice);
    // The one voice since the resume, the stalled letter's, whole.
    const auto sounds = recording.sounds();
    const double like
        = sounds.size() == 1 ? likeness(recording, sounds.front().first, *voice) : 0.0;
    const QString heard = QString::asprintf("%d sounds after the resume, likeness to char%d.wav "
                                            "%.3f",
                                            int(sounds.size()), stalledNumber, like);
    if (sounds.size() != 1 || like <= 0.8) // kept to be listened to
        QFAIL(qPrintable(heard + QStringLiteral("; ") + keepRecording(recording)));
    qInfo().noquote() << QString::asprintf(
        "report %lld ms after the stall: %s; %s, its end seen %lld ms after the resume",
        failed.at - paused, qUtf8Printable(failed.detail), qUtf8Printable(heard),
        ended.at(1).at - resumed);
}

LEPETAIKA_TEST_MAIN(tst_Wine)
#include "tst_wine.moc"
