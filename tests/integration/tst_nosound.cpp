// SPDX-License-Identifier: GPL-3.0-or-later
#include "realsound.h"
#include "testgame.h"
#include "testmain.h"
#include "wavewriter.h"

#include "sound/audiooutput.h"
#include "sound/pulseaudio/pulseaudiooutput.h"
#include "sound/voiceplayer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Lepetaika;

using namespace Qt::StringLiterals;

namespace {
constexpr int voiceRate = 22050;
constexpr int voiceMs = 1500;
// How often the tests look again at what they wait for.
constexpr int pollMs = 20;

// Every letter's voice: a tone of voiceMs at voiceRate.
bool writeVoice(const QString &path, int)
{
    return WaveWriter::writeTone(path, voiceRate * voiceMs / 1000, voiceRate);
}

// Ticks, as often as the event loop lets it, until `done()` holds after a tick: the game's own
// ticks are 2 s apart, but what matters here is what each tick finds, not when it comes. Returns
// the ticks it took, or -1 once `ms` have passed; keeps the longest tick in `longestTickMs`.
int tickUntil(Game &game, const std::function<bool()> &done, int ms,
              qint64 *longestTickMs = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    for (int ticks = 1;; ++ticks) {
        QElapsedTimer tick;
        tick.start();
        game.tick();
        if (longestTickMs)
            *longestTickMs = std::max(*longestTickMs, tick.elapsed());
        if (done())
            return ticks;
        if (clock.elapsed() > ms)
            return -1;
        QTest::qWait(pollMs);
    }
}

bool drawnSince(const Game &game, const RandomSource &before)
{
    return !(game.lesson->random() == before);
}
} // namespace

// The real output without a sound server, and with one that comes and goes, for the player and
// for the whole game: this test starts and stops its own private server, so it needs no fixture
// and leaves others' alone.
class tst_NoSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void noServerGivesAnErrorNamingTheFile();
    void serverStartedLaterIsFoundAndLosingItEndsTheSound();
    void noSinkIsReportedUntilOneComes();
    void sinkUnloadedMidVoiceEndsItAndIsReported();
    void voiceThatStopsAdvancingIsReportedAtOnce();
    void gameReportsUntilAServerStartsThenVoicesAtOnce();
    void gameRidesOutAServerThatFails_data();
    void gameRidesOutAServerThatFails();

private:
    bool soundServer(const QString &command, QByteArray *output = nullptr);
    // Plays and fails at once; returns the message, or "" when it plays.
    static QString failingPlay(VoicePlayer &player);
    // Waits until the voice playing has finished; returns the milliseconds it took, or -1 when
    // it fails on the way or none is playing.
    static qint64 msUntilEnd(VoicePlayer &player, qint64 limitMs);
    // Ticks `count` times with no server: each tick reports once that the voice of the letter on
    // display cannot be played for `reason`, and that letter stays.
    void ticksReport(Game &game, const ReportRecorder &reports, const GameDir &dir, int count,
                     const QString &reason = QStringLiteral("no sound server"));
    // With a server again: ticks until the voice of the letter due is heard, the ticks before
    // failing of that letter. Then that voice is played out in real time, the next letter comes
    // and is voiced in turn, and no report follows any of it.
    void carriesOn(Game &game, const ReportRecorder &reports, const GameDir &dir);

    QTemporaryDir m_dir;
    QString m_serverDir;
    QString m_tone;
};

void tst_NoSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_serverDir = m_dir.filePath(QStringLiteral("server"));
    m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
    QVERIFY(WaveWriter::writeTone(m_tone, 22050)); // one second

    // Point every client at where the server will be.
    QByteArray env;
    QVERIFY(soundServer(QStringLiteral("env"), &env));
    for (const QByteArray &line : env.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            qputenv(line.left(equals).constData(), line.mid(equals + 1));
    }
}

void tst_NoSound::cleanupTestCase()
{
    soundServer(QStringLiteral("stop"));
}

bool tst_NoSound::soundServer(const QString &command, QByteArray *output)
{
    QProcess script;
    script.start(QStringLiteral(LEPETAIKA_SOURCE_DIR "/tests/harness/sound-server"),
                 {command, m_serverDir});
    if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit
        || script.exitCode() != 0) {
        qWarning("sound-server %s: %s", qPrintable(command), script.readAllStandardError().data());
        return false;
    }
    if (output)
        *output = script.readAllStandardOutput();
    return true;
}

QString tst_NoSound::failingPlay(VoicePlayer &player)
{
    QSignalSpy failed(&player, &VoicePlayer::failed);
    QElapsedTimer clock;
    clock.start();
    player.play();
    if (clock.elapsed() >= 1000)
        qWarning("play() took %lld ms", clock.elapsed());
    return failed.isEmpty() ? QString() : failed.first().at(0).toString();
}

qint64 tst_NoSound::msUntilEnd(VoicePlayer &player, qint64 limitMs)
{
    QSignalSpy failed(&player, &VoicePlayer::failed);
    QElapsedTimer clock;
    clock.start();
    if (!player.isPlaying()) {
        qWarning("No voice is playing");
        return -1;
    }
    while (player.isPlaying() && clock.elapsed() < limitMs)
        QTest::qWait(5);
    if (!failed.isEmpty()) {
        qWarning("The sound failed on the way: %s", qPrintable(failed.first().at(0).toString()));
        return -1;
    }
    return player.isPlaying() ? -1 : clock.elapsed();
}

void tst_NoSound::noServerGivesAnErrorNamingTheFile()
{
    VoicePlayer player(makeSystemAudioOutput());
    player.setSource(m_tone);
    const QString expected
        = QStringLiteral("Cannot open sound file \"%1\": no sound server").arg(m_tone);
    // The output's first attempt to connect, made as it is created, fails at once.
    QTRY_COMPARE_WITH_TIMEOUT(failingPlay(player), expected, 1000);
    // And so do the attempts it makes again and again after it, each found out at once.
    QElapsedTimer clock;
    clock.start();
    int opens = 0;
    while (clock.elapsed() < 1000) {
        QElapsedTimer open;
        open.start();
        QCOMPARE(failingPlay(player), expected);
        QCOMPARE_LT(open.elapsed(), 100);
        QVERIFY(!player.isPlaying());
        ++opens;
        QTest::qWait(pollMs);
    }
    qInfo("%d opens without a server in a second, each failed at once", opens);
}

void tst_NoSound::serverStartedLaterIsFoundAndLosingItEndsTheSound()
{
    // The next attempt two seconds after a failure, so that what the lost connection says is
    // read before an attempt that finds no server.
    PulseAudioOutput::Limits limits;
    limits.retry = std::chrono::milliseconds(2000);
    VoicePlayer player(std::make_unique<PulseAudioOutput>(limits));
    player.setSource(m_tone);
    QVERIFY(!failingPlay(player).isEmpty());

    QVERIFY(soundServer(QStringLiteral("start")));
    QString failure = playOnceConnected(player, 4000);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QElapsedTimer sincePlay;
    sincePlay.start();
    QTRY_VERIFY_WITH_TIMEOUT(player.playedFrames() > 2205, 2000);

    const qint64 stopMs = sincePlay.elapsed();
    QVERIFY(soundServer(QStringLiteral("kill")));
    QCOMPARE_GE(msUntilEnd(player, 2000), 0);
    const qint64 lostMs = sincePlay.elapsed();
    qInfo("Server killed %lld ms into a 1000 ms tone; the tone counted as finished at %lld ms",
          stopMs, lostMs);
    QCOMPARE_LT(lostMs, 800); // well before the tone's own end

    // Lost, then looked for again and not found.
    const QString message = failingPlay(player);
    QVERIFY2(message.endsWith(u": the connection to the sound server was lost"),
             qPrintable(message));
    QVERIFY(!player.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(failingPlay(player).endsWith(u": no sound server"), 3000);

    QVERIFY(soundServer(QStringLiteral("stop")));
    QVERIFY(soundServer(QStringLiteral("start")));
    QElapsedTimer clock;
    clock.start();
    SinkRecording recording(clock);
    QVERIFY(recording.start());
    failure = playOnceConnected(player, 4000);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const qint64 playAt = clock.elapsed();
    while (player.isPlaying() && clock.elapsed() - playAt < 3000) {
        QTest::qWait(2);
        recording.poll();
    }
    const qint64 endAt = clock.elapsed();
    recording.record(200);
    const auto [heardBy, heardMs] = recording.lastSound();
    qInfo(
        "Once the server was back, a 1000 ms tone was heard for %.0f ms, by %lld ms after play(), "
        "and ended for the player at %lld ms",
        heardMs, heardBy - playAt, endAt - playAt);
    QCOMPARE_LE(std::abs(heardMs - 1000), 20.0);
    QCOMPARE_GE(endAt, heardBy - 30);
    QCOMPARE_LE(endAt, heardBy + 60);
}

// A machine without a sound card: its server has no sink to play on.
void tst_NoSound::noSinkIsReportedUntilOneComes()
{
    QVERIFY(soundServer(QStringLiteral("stop")));
    QVERIFY(soundServer(QStringLiteral("start-empty")));
    VoicePlayer player(makeSystemAudioOutput());
    player.setSource(m_tone);
    const QString expected
        = QStringLiteral("Cannot open sound file \"%1\": no audio output device").arg(m_tone);
    QTRY_COMPARE_WITH_TIMEOUT(failingPlay(player), expected, 1000);
    QCOMPARE(failingPlay(player), expected);

    QVERIFY(soundServer(QStringLiteral("load-sink")));
    const QString failure = playOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTRY_VERIFY_WITH_TIMEOUT(player.playedFrames() > 0, 1000);
    QCOMPARE_GE(msUntilEnd(player, 3000), 0);
}

// The only output going mid-voice, as a USB or Bluetooth speaker does.
void tst_NoSound::sinkUnloadedMidVoiceEndsItAndIsReported()
{
    QVERIFY(soundServer(QStringLiteral("start")));
    VoicePlayer player(makeSystemAudioOutput());
    player.setSource(m_tone);
    QString failure = playOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTRY_VERIFY_WITH_TIMEOUT(player.playedFrames() > 2205, 2000);

    QVERIFY(soundServer(QStringLiteral("unload-sink")));
    QElapsedTimer sinceUnload;
    sinceUnload.start();
    QCOMPARE_GE(msUntilEnd(player, 2000), 0);
    qInfo("The sink went mid-voice; the voice counted as finished %lld ms later",
          sinceUnload.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(failingPlay(player).endsWith(u": no audio output device"), 1000);

    QVERIFY(soundServer(QStringLiteral("load-sink")));
    failure = playOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTRY_VERIFY_WITH_TIMEOUT(player.playedFrames() > 0, 1000);
}

// A server that stalls mid-voice holds it for good: the player is told as soon as the output's
// limit is past, not at its next attempt; it had been heard, so it could not be played on.
void tst_NoSound::voiceThatStopsAdvancingIsReportedAtOnce()
{
    QVERIFY(soundServer(QStringLiteral("start")));
    const QString longTone = m_dir.filePath(QStringLiteral("tone3s.wav"));
    QVERIFY(WaveWriter::writeTone(longTone, sf_count_t {3} * 22050));
    PulseAudioOutput::Limits limits;
    limits.answer = std::chrono::milliseconds(500);
    VoicePlayer player(std::make_unique<PulseAudioOutput>(limits));
    player.setSource(longTone);
    const QString failure = playOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSignalSpy failed(&player, &VoicePlayer::failed);
    QTRY_VERIFY_WITH_TIMEOUT(player.playedFrames() > 2205, 2000);

    QVERIFY(soundServer(QStringLiteral("pause")));
    const auto resume = qScopeGuard([this] { soundServer(QStringLiteral("resume")); });
    QElapsedTimer sincePause;
    sincePause.start();
    QVERIFY(player.isPlaying());
    // The limit counts from the server's last request, at most 300 ms of sound ahead of it.
    QVERIFY(failed.wait(2000));
    qInfo("A voice stalled by its server was reported %lld ms after the stall",
          sincePause.elapsed());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.last().at(0).toString(),
             QStringLiteral("Cannot play sound file \"%1\": the sound server does not answer")
                 .arg(longTone));
    QVERIFY(!player.isPlaying());
    // Tried again and still not played: the server has not come back.
    QVERIFY(!failingPlay(player).isEmpty());
}

void tst_NoSound::ticksReport(Game &game, const ReportRecorder &reports, const GameDir &dir,
                              int count, const QString &reason)
{
    const int letter = game.lesson->letterNumber();
    const QString expected
        = QStringLiteral("Cannot open sound file \"%1\": %2.").arg(dir.voice(letter), reason);
    for (int i = 0; i < count; ++i) {
        const qsizetype before = reports.texts.size();
        QElapsedTimer clock;
        clock.start();
        game.tick();
        QCOMPARE_LT(clock.elapsed(), 100);
        QCOMPARE(reports.texts.size(), before + 1);
        QCOMPARE(reports.texts.last(), expected);
        QCOMPARE(game.lesson->letterNumber(), letter);
        QVERIFY(game.lesson->isVoiceDue());
    }
}

void tst_NoSound::carriesOn(Game &game, const ReportRecorder &reports, const GameDir &dir)
{
    const auto letterDue = [&] { return game.lesson->isVoiceDue(); };
    const int letter = game.lesson->letterNumber();
    const RandomSource random = game.lesson->random();
    QElapsedTimer clock;
    clock.start();
    // Until the output has found the server again, ticks fail as they did while it was down.
    const qsizetype before = reports.texts.size();
    qsizetype seen = before;
    const int ticks = tickUntil(
        game,
        [&] {
            const bool quiet = reports.texts.size() == seen;
            seen = reports.texts.size();
            // Right after a quiet tick nothing is left to open again.
            return quiet && !letterDue() && game.player->playedFrames() > 0;
        },
        3000);
    QCOMPARE_GT(ticks, 0);
    for (const QString &text : reports.texts.sliced(before))
        QVERIFY2(text.contains(dir.voice(letter)), qPrintable(text));
    QCOMPARE(game.player->source(), dir.voice(letter));
    QVERIFY(!drawnSince(game, random));
    const qint64 heardMs = clock.elapsed();
    // When its first frame was played, by what the output says it has played since.
    const qint64 startedMs = heardMs - game.player->playedFrames() * 1000 / voiceRate;
    const qsizetype reported = reports.texts.size();

    // Played out in real time: the tick after its end draws the next letter, the one after
    // voices it.
    QCOMPARE_GE(msUntilEnd(*game.player, 3000), 0);
    const qint64 endMs = clock.elapsed();
    QCOMPARE_GE(endMs - startedMs, voiceMs - 50);
    game.tick();
    QVERIFY(drawnSince(game, random));
    QVERIFY(letterDue());
    game.tick();
    QVERIFY(!letterDue());
    QTRY_VERIFY_WITH_TIMEOUT(game.player->playedFrames() > 0, 1000);
    QVERIFY2(reports.texts.size() == reported,
             qPrintable(u"Reported once the voices were back: "_s
                        + reports.texts.sliced(reported).join(u" | ")));
    qInfo("Voiced again after %d ticks, %lld ms (its start %lld ms); the %d ms voice ended at "
          "%lld ms",
          ticks, heardMs, startedMs, voiceMs, endMs);
}

void tst_NoSound::gameReportsUntilAServerStartsThenVoicesAtOnce()
{
    QVERIFY(soundServer(QStringLiteral("stop")));
    GameDir dir(writeVoice);
    QVERIFY(dir.ok);
    Game game(dir.path(), makeSystemAudioOutput(), Lesson::Clock::Manual);
    ReportRecorder reports;

    ticksReport(game, reports, dir, 3);
    if (QTest::currentTestFailed())
        return;

    // The letter that was due all along is voiced once the output has found the server.
    QVERIFY(soundServer(QStringLiteral("start")));
    carriesOn(game, reports, dir);
}

void tst_NoSound::gameRidesOutAServerThatFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("midVoice");
    // What the game says while the server is down.
    QTest::addColumn<QString>("reason");
    // A voice cut off once heard counts as played, and the next letter comes.
    QTest::addColumn<bool>("cutVoiceCounts");
    // The window is closed while the server is down, instead of waiting for it.
    QTest::addColumn<bool>("closeWhileDown");

    const QString noServer = QStringLiteral("no sound server");
    const QString noAnswer = QStringLiteral("the sound server does not answer");
    // The likelier moment: most of the time no voice is playing.
    QTest::newRow("killed between voices") << u"kill"_s << false << noServer << true << false;
    QTest::newRow("killed mid-voice") << u"kill"_s << true << noServer << true << false;
    // SIGSTOP: alive, answering nobody.
    QTest::newRow("stalled between voices") << u"pause"_s << false << noAnswer << false << false;
    QTest::newRow("stalled mid-voice") << u"pause"_s << true << noAnswer << true << false;
    QTest::newRow("stalled mid-voice, window closed")
        << u"pause"_s << true << noAnswer << true << true;
}

// A server that dies or stalls holds up neither a tick nor the window's closing; the game says
// why while it is down, and once the server is back the voices come back by themselves.
void tst_NoSound::gameRidesOutAServerThatFails()
{
    QFETCH(QString, fault);
    QFETCH(bool, midVoice);
    QFETCH(QString, reason);
    QFETCH(bool, cutVoiceCounts);
    QFETCH(bool, closeWhileDown);
    QVERIFY(soundServer(QStringLiteral("start")));
    // A server left stopped would hold up whatever comes next.
    const auto goOn = qScopeGuard([&] {
        if (fault == u"pause")
            soundServer(QStringLiteral("resume"));
    });
    GameDir dir(writeVoice);
    QVERIFY(dir.ok);
    auto game = std::make_unique<Game>(dir.path(), makeSystemAudioOutput(), Lesson::Clock::Manual);
    ReportRecorder reports;
    const auto letterDue = [&] { return game->lesson->isVoiceDue(); };

    const auto voiceStarted = [&] { return !letterDue(); };
    QCOMPARE_GT(tickUntil(*game, voiceStarted, 3000), 0);
    if (midVoice) {
        QTRY_VERIFY_WITH_TIMEOUT(game->player->playedFrames() > voiceRate * voiceMs / 1000 / 3,
                                 2000);
    } else {
        // Played out; the next letter waits for its tick.
        QCOMPARE_GE(msUntilEnd(*game->player, 3000), 0);
        game->tick();
        QVERIFY(letterDue());
    }
    // Ticks that came while the new output was still reaching the server, which the game's
    // first tick, 2 s after the window opens, does not meet.
    reports.texts.clear();

    const int letterAtFault = game->lesson->letterNumber();
    const RandomSource randomAtFault = game->lesson->random();
    QVERIFY(soundServer(fault));
    QElapsedTimer sinceFault;
    sinceFault.start();

    // Every tick returns at once, and within a few the fault is reported.
    qint64 longestTickMs = 0;
    const auto reported = [&] { return !reports.texts.isEmpty(); };
    const int ticksToReport = tickUntil(*game, reported, 6000, &longestTickMs);
    const qint64 reportedMs = sinceFault.elapsed();
    QCOMPARE_GT(ticksToReport, 0);
    // Of the letter on display, which is the next one only if the cut voice counted as played.
    QCOMPARE(drawnSince(*game, randomAtFault), midVoice && cutVoiceCounts);
    if (!midVoice)
        QCOMPARE(game->lesson->letterNumber(), letterAtFault);

    // While it is down the game keeps saying why, of that letter: a dead server first as a lost
    // connection, then as none found.
    const QString why = u": "_s + reason + u'.';
    QCOMPARE_GT(
        tickUntil(
            *game, [&] { return reports.texts.last().endsWith(why); }, 3000, &longestTickMs),
        0);
    const QString voice = dir.voice(game->lesson->letterNumber());
    const QString lost = QStringLiteral(": the connection to the sound server was lost.");
    // The voice cut off is reported as one that could not be played on, before the next letter.
    const QString cut
        = QStringLiteral("Cannot play sound file \"%1\"").arg(dir.voice(letterAtFault));
    for (const QString &text : std::as_const(reports.texts))
        QVERIFY2(text.startsWith(cut)
                     || (text.contains(voice)
                         && (text.endsWith(why) || (fault == u"kill" && text.endsWith(lost)))),
                 qPrintable(text));
    if (fault == u"kill")
        ticksReport(*game, reports, dir, 3, reason);
    QCOMPARE_LT(longestTickMs, 100);
    qInfo("Server %s %s (letter %d): first report %lld ms later, %d ticks on (letter %d); "
          "longest tick %lld ms",
          qPrintable(fault), midVoice ? "mid-voice" : "between voices", letterAtFault, reportedMs,
          ticksToReport, game->lesson->letterNumber(), longestTickMs);
    if (QTest::currentTestFailed())
        return;

    if (closeWhileDown) {
        QElapsedTimer closing;
        closing.start();
        game.reset();
        qInfo("The window closed in %lld ms while the server was down", closing.elapsed());
        QCOMPARE_LT(closing.elapsed(), 1000);
        return;
    }

    if (fault == u"pause") {
        QVERIFY(soundServer(QStringLiteral("resume")));
        // The null sink renders the time it stood still as fast as it can once it goes on, which
        // a card does not: the voice is timed once it has caught up.
        QTest::qWait(1500);
    } else {
        QVERIFY(soundServer(QStringLiteral("stop")));
        QVERIFY(soundServer(QStringLiteral("start")));
    }
    carriesOn(*game, reports, dir);
}

LEPETAIKA_TEST_MAIN(tst_NoSound)
#include "tst_nosound.moc"
