// SPDX-License-Identifier: GPL-3.0-or-later
// The real game when its sound is not there: no device, a device that comes, goes and comes
// back, a server that crashes and is started again, a server that stalls. Runs inside
// tests/harness/session, once on PulseAudio and once on PipeWire (LEPETAIKA_SOUND_SERVER), and
// asserts what a user meets: which report at which tick, and which voice heard when, on the
// sink's monitor.
#include "testmain.h"

#include "e2eharness.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <cmath>
#include <csignal>
#include <optional>

using namespace Lepetaika;

using namespace E2E;

namespace {

constexpr int tickMs = 2000;
// How far a tick's log line may be from its place in the 2-second rhythm on a loaded machine.
constexpr int tickSlackMs = 250;
// From the server's verb returning to the output knowing of it: an event, or a reconnection.
constexpr int learnMs = 500;

QString reasonOf(const GameProcess::Event &failure)
{
    return failure.detail.section(QStringLiteral("\": "), -1);
}

QString fileOf(const GameProcess::Event &failure)
{
    return failure.detail.section(u'"', 1, 1);
}

// The server's verb, with the sink's monitor recorded from the moment it is there: the game may
// voice a letter before the verb has returned.
struct Recorded
{
    qint64 before = 0; // when the verb began and ended, test clock
    qint64 after = 0;
    std::optional<Recording> recording;
};

void recordWhile(const QString &verb, Recorded &recorded)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    recorded.before = now();
    script.start(QStringLiteral(LEPETAIKA_SOURCE_DIR "/tests/harness/sound-server"),
                 {verb, qEnvironmentVariable("LEPETAIKA_SOUND_DIR")});
    QVERIFY(script.waitForStarted(5000));
    bool running = true;
    while (running || !recorded.recording) {
        // Once finished, waitForFinished() says false again.
        script.waitForFinished(20);
        running = script.state() != QProcess::NotRunning;
        if (!recorded.recording) {
            recorded.recording.emplace();
            if (!recorded.recording->start())
                recorded.recording.reset();
        }
        if (!running && !recorded.recording)
            QFAIL("parec records nothing");
    }
    recorded.after = now();
    QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0,
             qPrintable(verb));
}

QString describe(const QList<GameProcess::Event> &events)
{
    QStringList lines;
    for (const auto &event : events)
        lines << QStringLiteral("%1 ms: %2").arg(event.at).arg(event.detail);
    return lines.join(u'\n');
}

} // namespace

class tst_SoundFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noDeviceIsReportedAtEveryTick();
    void deviceThatAppearsIsHeardAtTheNextTick();
    void lastDeviceGoingAndComingBack();
    void serverRestartedIsHeardAtTheNextTick();
    void stalledServerIsReportedAndHeardOnceItGoesOn();
    void serverStalledWhileAVoiceDrainsIsReported();
    void stalledServerIsNeverTakenForNone();
    void suspendedSinkIsNamedAndTheReportStaysUp();
    void gameStoppedMidVoiceGoesOnWithoutReport();

private:
    // The game's window comes, and its first voice is played to its end.
    static void firstVoiceEnds(const GameProcess &game);
    // After `from`, every tick until `until` (test clock) reports once, in `reason`'s words,
    // that the voice of the letter on display cannot be played; nothing is played meanwhile.
    void everyTickReports(const GameProcess &game, qint64 from, qint64 until,
                          const QString &reason);
    // The first tick after the sound is back (and `learnMs` on) plays the letter whose attempts
    // failed, it is heard at that tick, and no report comes after it.
    void nextTickIsHeard(GameProcess &game, Recorded &recorded);
    // The stalled server has just been resumed: a voice is played again and heard, and no
    // report follows.
    void heardOnceTheServerGoesOn(GameProcess &game);

    QString m_server;
};

void tst_SoundFaults::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY") && qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run inside tests/harness/session");
    m_server = qEnvironmentVariable("LEPETAIKA_SOUND_SERVER", QStringLiteral("pulseaudio"));
    QVERIFY2(QFileInfo(gamePath()).isExecutable(), qPrintable(gamePath()));
}

void tst_SoundFaults::firstVoiceEnds(const GameProcess &game)
{
    QVERIFY2(waitForMainWindow(), missingWindow().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("ended")).isEmpty(),
                              qPrintable(game.log()), 8000);
}

void tst_SoundFaults::everyTickReports(const GameProcess &game, qint64 from, qint64 until,
                                       const QString &reason)
{
    QList<GameProcess::Event> failures = game.events(QStringLiteral("failed"));
    failures.removeIf([&](const auto &f) { return f.at <= from || f.at > until; });
    const QString log = describe(failures) + u'\n' + game.log();
    const int expected = int((until - from) / tickMs);
    QVERIFY2(failures.size() >= expected && failures.size() <= expected + 1, qPrintable(log));
    for (qsizetype i = 0; i < failures.size(); ++i) {
        QVERIFY2(reasonOf(failures[i]) == reason, qPrintable(log));
        QCOMPARE(fileOf(failures[i]), fileOf(failures.first())); // the same letter all along
        if (i > 0) // one report at each tick, none between
            QVERIFY2(std::abs(failures[i].at - failures[i - 1].at - tickMs) < tickSlackMs,
                     qPrintable(log));
    }
    // Not said to play either, not even just before its failure is known.
    for (const auto &played : game.events(QStringLiteral("playing")))
        QVERIFY2(played.at <= from - tickSlackMs || played.at > until, qPrintable(game.log()));
}

void tst_SoundFaults::nextTickIsHeard(GameProcess &game, Recorded &recorded)
{
    QList<GameProcess::Event> failures = game.events(QStringLiteral("failed"));
    failures.removeIf([&](const auto &f) { return f.at > recorded.before; });
    QVERIFY2(!failures.isEmpty(), qPrintable(game.log()));
    const GameProcess::Event lastFailure = failures.last();
    // The tick due at the latest: the rhythm of the ticks that failed, continued past the moment
    // the output can know that the sound is back.
    qint64 due = lastFailure.at;
    while (due < recorded.after + learnMs)
        due += tickMs;

    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("ended")).isEmpty()
                                  && game.events(QStringLiteral("ended")).last().at > due,
                              qPrintable(game.log()), 12000);
    QTest::qWait(tickMs + 300); // the tick after the end, and the next letter's voice
    recorded.recording->stop();

    const QList<GameProcess::Event> played
        = game.events(QStringLiteral("playing"), recorded.before);
    QVERIFY2(!played.isEmpty(), qPrintable(game.log()));
    const QString summary = QString::asprintf(
        "%s: back from %lld to %lld ms, the tick due by %lld ms, played at %lld ms",
        qPrintable(m_server), recorded.before, recorded.after, due, played.first().at);
    QVERIFY2(played.first().at < due + tickSlackMs, qPrintable(summary + game.log()));
    QCOMPARE(played.first().detail, fileOf(lastFailure)); // the letter that was due all along
    const QList<GameProcess::Event> later
        = game.events(QStringLiteral("failed"), played.first().at);
    QVERIFY2(later.isEmpty(), qPrintable(describe(later)));

    // Heard at that tick, whole. The log and the recording are each put on the test's clock
    // from the soonest reading, which may place either a few tens of milliseconds early.
    const Recording &recording = *recorded.recording;
    const auto sounds = recording.sounds();
    QVERIFY2(!sounds.empty(), qPrintable(summary));
    const double onset = recording.timeOf(sounds.front().first);
    const auto voice = readVoice(played.first().detail);
    QVERIFY(voice);
    const double like = likeness(recording, sounds.front().first, *voice);
    const double heard = recording.timeOf(sounds.front().last) - onset;
    QString heardSummary = summary
        + QString::asprintf(", heard %.0f ms after it for %.0f ms (likeness %.3f)",
                            onset - played.first().at, heard, like);
    const bool onTime = onset - played.first().at > -50 && onset - played.first().at < 300;
    const double lengthError = std::abs(heard - soundOf(*voice).ms());
    if (!onTime || like <= 0.8 || lengthError >= 40) // to be listened to, beside the voice
        heardSummary += QStringLiteral("; the voice %1 is %2 ms long; %3")
                            .arg(played.first().detail)
                            .arg(soundOf(*voice).ms(), 0, 'f', 0)
                            .arg(keepRecording(recording));
    QVERIFY2(onTime, qPrintable(heardSummary));
    QVERIFY2(like > 0.8, qPrintable(heardSummary));
    QVERIFY2(lengthError < 40, qPrintable(heardSummary));
    QTRY_VERIFY_WITH_TIMEOUT(reportWindows().isEmpty(), 1000);
    qInfo().noquote() << heardSummary;
}

// A machine without a sound card: each tick tries the letter on display and says why it cannot,
// at that tick; nothing is said to play.
void tst_SoundFaults::noDeviceIsReportedAtEveryTick()
{
    QVERIFY(soundServer(QStringLiteral("stop")));
    QVERIFY(soundServer(QStringLiteral("start-empty")));
    GameProcess game(gamePath());
    QVERIFY2(waitForMainWindow(), missingWindow().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("failed")).isEmpty(),
                              qPrintable(game.log()), 5000);
    const qint64 first = game.events(QStringLiteral("failed")).first().at;
    QTest::qWait(3 * tickMs + 500);
    everyTickReports(game, first - 1, now(), QStringLiteral("no audio output device"));
    QCOMPARE(reportWindows().size(), 1);
    QVERIFY(game.events(QStringLiteral("ended")).isEmpty());
    qInfo("%s: %lld reports, one a tick", qPrintable(m_server),
          qint64(game.events(QStringLiteral("failed")).size()));
}

// A USB speaker plugged in while the game reports that there is none.
void tst_SoundFaults::deviceThatAppearsIsHeardAtTheNextTick()
{
    QVERIFY(soundServer(QStringLiteral("stop")));
    QVERIFY(soundServer(QStringLiteral("start-empty")));
    GameProcess game(gamePath());
    QVERIFY2(waitForMainWindow(), missingWindow().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(game.events(QStringLiteral("failed")).size() >= 2,
                              qPrintable(game.log()), 7000);
    const qint64 first = game.events(QStringLiteral("failed")).first().at;
    // Just after a tick, so that the next one is well after the device.
    QTRY_VERIFY_WITH_TIMEOUT(now() > game.events(QStringLiteral("failed")).last().at + 200, 1000);
    Recorded recorded;
    recordWhile(QStringLiteral("load-sink"), recorded);
    everyTickReports(game, first - 1, recorded.before, QStringLiteral("no audio output device"));
    nextTickIsHeard(game, recorded);
}

// The only output going between two voices, and coming back.
void tst_SoundFaults::lastDeviceGoingAndComingBack()
{
    GameProcess game(gamePath());
    firstVoiceEnds(game);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(soundServer(QStringLiteral("unload-sink")));
    const qint64 gone = now();
    QTRY_VERIFY2_WITH_TIMEOUT(game.events(QStringLiteral("failed")).size() >= 3,
                              qPrintable(game.log()), 9000);
    QTRY_VERIFY_WITH_TIMEOUT(now() > game.events(QStringLiteral("failed")).last().at + 200, 1000);
    Recorded recorded;
    recordWhile(QStringLiteral("load-sink"), recorded);
    everyTickReports(game, gone, recorded.before, QStringLiteral("no audio output device"));
    nextTickIsHeard(game, recorded);
}

// The server crashes and is started again, as a desktop's service manager does.
void tst_SoundFaults::serverRestartedIsHeardAtTheNextTick()
{
    GameProcess game(gamePath());
    firstVoiceEnds(game);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(soundServer(QStringLiteral("kill")));
    QTRY_VERIFY2_WITH_TIMEOUT(game.events(QStringLiteral("failed")).size() >= 2,
                              qPrintable(game.log()), 7000);
    const auto failures = game.events(QStringLiteral("failed"));
    QVERIFY2(reasonOf(failures.last()) == u"no sound server", qPrintable(game.log()));
    QTRY_VERIFY_WITH_TIMEOUT(now() > game.events(QStringLiteral("failed")).last().at + 200, 1000);
    QVERIFY(soundServer(QStringLiteral("stop")));
    Recorded recorded;
    recordWhile(QStringLiteral("start"), recorded);
    nextTickIsHeard(game, recorded);
}

// Alive, but answering nobody: reported within a few ticks, none of which waits for it, and
// heard again once it goes on.
void tst_SoundFaults::stalledServerIsReportedAndHeardOnceItGoesOn()
{
    GameProcess game(gamePath());
    firstVoiceEnds(game);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(soundServer(QStringLiteral("pause")));
    const qint64 paused = now();
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("failed")).isEmpty(),
                              qPrintable(game.log()), 12000);
    const auto failure = game.events(QStringLiteral("failed")).first();
    const bool resumed = soundServer(QStringLiteral("resume"));
    QVERIFY(resumed);
    QVERIFY2(reasonOf(failure) == u"the sound server does not answer", qPrintable(game.log()));
    QVERIFY2(game.isRunning(), qPrintable(game.log()));
    qInfo("%s: stalled server reported %lld ms after it stopped", qPrintable(m_server),
          failure.at - paused);

    heardOnceTheServerGoesOn(game);
}

void tst_SoundFaults::heardOnceTheServerGoesOn(GameProcess &game)
{
    // The output gives up the stalled connection and makes another once the server goes on.
    const qint64 back = now();
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("playing")).isEmpty()
                                  && game.events(QStringLiteral("playing")).last().at > back,
                              qPrintable(game.log()), 8000);
    const qint64 voiced = game.events(QStringLiteral("playing")).last().at;
    QTest::qWait(1500);
    recording.stop();
    QVERIFY2(!recording.sounds().empty(), qPrintable(game.log()));
    const QList<GameProcess::Event> later = game.events(QStringLiteral("failed"), voiced);
    QVERIFY2(later.isEmpty(), qPrintable(describe(later)));
    qInfo("%s: voiced again %lld ms after the server went on", qPrintable(m_server), voiced - back);
}

// The real voices last 0.4-0.7 s and spend most of it draining: the output has handed the server
// the last of the voice and waits for it to say it has played it. A server that stalls then is
// reported as not answering once the voice's end is the output's limit (2 s) overdue, as at any
// other moment, and the letter does not wait in silence until the server goes on.
void tst_SoundFaults::serverStalledWhileAVoiceDrainsIsReported()
{
    GameProcess game(gamePath());
    firstVoiceEnds(game);
    if (QTest::currentTestFailed())
        return;
    const qint64 firstEnded = game.events(QStringLiteral("ended")).first().at;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const auto played = game.events(QStringLiteral("playing"));
                     return !played.isEmpty() && played.last().at > firstEnded;
                 },
                 2 * tickMs + 1000),
             qPrintable(game.log()));
    const GameProcess::Event played = game.events(QStringLiteral("playing")).last();
    const auto voice = readVoice(played.detail);
    QVERIFY(voice);
    const qint64 voiceMs = qint64(voice->size()) * 1000 / rate;
    // The output writes 300 ms ahead of the ear, so from 300 ms before its end the voice is all
    // handed over: stopped 150 ms before the end, it is draining (PipeWire starts it some 45 ms
    // later still).
    const qint64 pauseAt = played.at + voiceMs - 150;
    QVERIFY2(now() < pauseAt - 30, qPrintable(game.log())); // not yet draining: too late to tell
    QVERIFY(QTest::qWaitFor([&] { return now() >= pauseAt; }, int(voiceMs)));
    QVERIFY(soundServer(QStringLiteral("pause")));
    const qint64 paused = now();
    auto resume = qScopeGuard([] { soundServer(QStringLiteral("resume")); });
    QVERIFY2(paused < played.at + voiceMs, qPrintable(game.log()));

    // Its end 2 s overdue, and a tick's slack for a loaded machine; the server stays stopped
    // well beyond that.
    const qint64 limit = played.at + voiceMs + 2000 + tickSlackMs + learnMs;
    const bool reported
        = QTest::qWaitFor([&] { return !game.events(QStringLiteral("failed")).isEmpty(); },
                          int(limit + 2000 - now()));
    const QString summary = QString::asprintf(
        "%s: a voice of %lld ms played at %lld ms, the server stopped at %lld ms",
        qPrintable(m_server), voiceMs, played.at, paused);
    QVERIFY2(reported, qPrintable(summary + u'\n' + game.log()));
    const auto failure = game.events(QStringLiteral("failed")).first();
    QVERIFY2(reasonOf(failure) == u"the sound server does not answer",
             qPrintable(summary + u'\n' + game.log()));
    QCOMPARE(fileOf(failure), played.detail);
    QVERIFY2(failure.at <= limit, qPrintable(summary + u'\n' + game.log()));
    // Not heard to its end, so not counted as ended: it is played again.
    QVERIFY2(game.events(QStringLiteral("ended")).last().at < played.at, qPrintable(game.log()));
    qInfo("%s, reported %lld ms after it was played", qPrintable(summary), failure.at - played.at);

    resume.dismiss();
    QVERIFY(soundServer(QStringLiteral("resume")));
    heardOnceTheServerGoesOn(game);
}

// A server stopped for longer than the backlog of its socket lasts, had each attempt made a new
// connection: the reason stays what it is, a server that does not answer, at every tick.
void tst_SoundFaults::stalledServerIsNeverTakenForNone()
{
    GameProcess game(gamePath());
    firstVoiceEnds(game);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(soundServer(QStringLiteral("pause")));
    const qint64 paused = now();
    auto resume = qScopeGuard([] { soundServer(QStringLiteral("resume")); });
    QTest::qWait(20000);
    resume.dismiss();
    QVERIFY(soundServer(QStringLiteral("resume")));
    const qint64 resumed = now();

    QList<GameProcess::Event> failures = game.events(QStringLiteral("failed"));
    failures.removeIf([&](const auto &f) { return f.at < paused || f.at > resumed; });
    const QString log = describe(failures) + u'\n' + game.log();
    // The first report once the voice under way is overdue, then one at every tick.
    QVERIFY2(failures.size() >= 6, qPrintable(log));
    for (const auto &failure : failures)
        QVERIFY2(reasonOf(failure) == u"the sound server does not answer", qPrintable(log));
    qInfo("%s: %lld reports while the server was stopped for %lld ms, the last %lld ms in",
          qPrintable(m_server), qint64(failures.size()), resumed - paused,
          failures.last().at - paused);
    heardOnceTheServerGoesOn(game);
    QTRY_VERIFY_WITH_TIMEOUT(reportWindows().isEmpty(), 1000);
}

// A sink suspended by the user (pactl suspend-sink): PulseAudio takes a stream onto it and plays
// none of it. The report names that, and stays up, counting, until a voice is heard again.
// PipeWire wakes the sink for a stream that plays, as for one suspended when idle.
void tst_SoundFaults::suspendedSinkIsNamedAndTheReportStaysUp()
{
    GameProcess game(gamePath());
    firstVoiceEnds(game);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(soundServer(QStringLiteral("suspend-sink")));
    const qint64 suspended = now();
    auto resumeSink = qScopeGuard([] { soundServer(QStringLiteral("resume-sink")); });
    // The monitor of a suspended sink gives nothing, not even silence: recorded on PipeWire
    // alone, where the sink plays.
    std::optional<Recording> recording;
    if (m_server == u"pipewire") {
        recording.emplace();
        QVERIFY2(recording->start(), "parec records nothing");
    }
    // Once up, the box stays up: looked at every 100 ms until the sink plays again.
    int closedWhileSuspended = 0;
    while (now() < suspended + 14000) {
        QTest::qWait(100);
        if (!game.events(QStringLiteral("failed")).isEmpty() && reportWindows().isEmpty())
            ++closedWhileSuspended;
    }
    // Counted before the sink plays again: a voice heard from then on rightly closes the box.
    const qsizetype boxesWhileSuspended = reportWindows().size();
    resumeSink.dismiss();
    Recorded recorded;
    recordWhile(QStringLiteral("resume-sink"), recorded);

    const QList<GameProcess::Event> failures = game.events(QStringLiteral("failed"));
    const QString log = describe(failures) + u'\n' + game.log();
    if (recording) {
        recording->stop();
        QVERIFY2(failures.isEmpty(), qPrintable(log));
        QVERIFY2(recording->sounds().size() >= 2, qPrintable(log)); // voices heard all along
        qInfo("pipewire: %lld voices heard on the suspended sink",
              qint64(recording->sounds().size()));
        return;
    }
    QVERIFY2(failures.size() >= 2, qPrintable(log));
    for (const auto &failure : failures)
        QVERIFY2(reasonOf(failure) == u"the audio output device is suspended", qPrintable(log));
    const QList<GameProcess::Event> ended = game.events(QStringLiteral("ended"), suspended);
    QVERIFY2(ended.isEmpty(), qPrintable(log)); // nothing played
    QCOMPARE(closedWhileSuspended, 0);
    QCOMPARE(boxesWhileSuspended, 1);
    qInfo("%s: %lld reports in the %lld ms the sink was suspended, the first %lld ms in",
          qPrintable(m_server), qint64(failures.size()), recorded.before - suspended,
          failures.first().at - suspended);

    // The letter's voice is heard once the sink plays: the one under way then, or the next
    // tick's; it closes the box.
    const auto endedAfter
        = [&game, &recorded] { return game.events(QStringLiteral("ended"), recorded.before); };
    QTRY_VERIFY2_WITH_TIMEOUT(!endedAfter().isEmpty(), qPrintable(game.log()), 3 * tickMs);
    recorded.recording->stop();
    const auto sounds = recorded.recording->sounds();
    QVERIFY2(!sounds.empty(), qPrintable(game.log()));
    // The monitor gives sound only once the sink plays, the voice's with it: its first
    // milliseconds may be missing from the recording, so it is told by its length.
    const double onset = recorded.recording->timeOf(sounds.front().first);
    const double heard = recorded.recording->timeOf(sounds.front().last) - onset;
    const auto voice = readVoice(fileOf(failures.last()));
    QVERIFY(voice);
    qInfo("%s: heard %.0f ms after the sink played again, for %.0f ms of its %.0f",
          qPrintable(m_server), onset - recorded.after, heard, soundOf(*voice).ms());
    QVERIFY2(onset - recorded.after < tickMs + tickSlackMs, qPrintable(game.log()));
    if (std::abs(heard - soundOf(*voice).ms()) >= 60)
        QFAIL(qPrintable(keepRecording(*recorded.recording) + u'\n' + game.log()));
    QVERIFY(game.events(QStringLiteral("failed")).size() == failures.size());
    QTRY_VERIFY_WITH_TIMEOUT(reportWindows().isEmpty(), 1000);
}

// The game stopped 100 ms into a voice for longer than libpulse waits for an answer (a laptop
// asleep, a machine swapping hard): the server plays the voice on, the child hears it once and
// whole, and when the game runs again nothing is reported and the lesson goes on.
void tst_SoundFaults::gameStoppedMidVoiceGoesOnWithoutReport()
{
    GameProcess game(gamePath());
    firstVoiceEnds(game);
    if (QTest::currentTestFailed())
        return;
    const qint64 firstEnded = game.events(QStringLiteral("ended")).first().at;
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const auto played = game.events(QStringLiteral("playing"));
                     return !played.isEmpty() && played.last().at > firstEnded;
                 },
                 2 * tickMs + 1000),
             qPrintable(game.log()));
    const GameProcess::Event played = game.events(QStringLiteral("playing")).last();
    QVERIFY(QTest::qWaitFor([&] { return now() >= played.at + 100; }, 1000));
    QVERIFY(game.sendSignal(SIGSTOP));
    auto goOn = qScopeGuard([&game] { game.sendSignal(SIGCONT); });
    const qint64 stopped = now();
    QTest::qWait(31000);
    goOn.dismiss();
    QVERIFY(game.sendSignal(SIGCONT));
    const qint64 continued = now();

    // The voice ends, and the next letter's is played at a tick of its own.
    QTRY_VERIFY2_WITH_TIMEOUT(game.events(QStringLiteral("playing")).last().at > continued,
                              qPrintable(game.log()), 3 * tickMs + 1000);
    const GameProcess::Event next = game.events(QStringLiteral("playing")).last();
    recording.stop();
    const QString log = game.log();
    QVERIFY2(game.events(QStringLiteral("failed")).isEmpty(), qPrintable(log));
    const QList<GameProcess::Event> ended = game.events(QStringLiteral("ended"), played.at);
    QVERIFY2(!ended.isEmpty() && ended.first().number == played.number, qPrintable(log));
    QVERIFY2(ended.first().at < next.at, qPrintable(log));
    QList<GameProcess::Event> playings = game.events(QStringLiteral("playing"));
    playings.removeIf([&](const auto &p) { return p.at <= played.at || p.at >= next.at; });
    QVERIFY2(playings.isEmpty(), qPrintable(log)); // not played again

    // Heard once, whole, before the next voice.
    auto sounds = recording.sounds();
    std::erase_if(sounds, [&](const Recording::Sound &sound) {
        // The recording is put on the test's clock up to a few tens of milliseconds early.
        return recording.timeOf(sound.first) >= next.at - 100;
    });
    const auto voice = readVoice(played.detail);
    QVERIFY(voice);
    const QString summary = QString::asprintf(
        "%s: a voice of %.0f ms played at %lld ms, the game stopped from %lld to %lld ms; %zu "
        "sounds heard before the next voice",
        qPrintable(m_server), soundOf(*voice).ms(), played.at, stopped, continued, sounds.size());
    if (sounds.size() != 1)
        QFAIL(qPrintable(summary + u'\n' + keepRecording(recording) + u'\n' + log));
    const double heard
        = recording.timeOf(sounds.front().last) - recording.timeOf(sounds.front().first);
    QVERIFY2(std::abs(heard - soundOf(*voice).ms()) < 40,
             qPrintable(summary + QString::asprintf(", heard for %.0f ms", heard)));
    QVERIFY2(likeness(recording, sounds.front().first, *voice) > 0.8, qPrintable(summary));
    qInfo("%s, heard once for %.0f ms; the next voice %lld ms after the game went on",
          qPrintable(summary), heard, next.at - continued);
}

LEPETAIKA_TEST_MAIN(tst_SoundFaults)
#include "tst_soundfaults.moc"
