// SPDX-License-Identifier: GPL-3.0-or-later
#include "realsound.h"
#include "testgame.h"
#include "testmain.h"
#include "wavewriter.h"

#include "platform/audiooutput.h"
#include "platform/mediaplayer.h"
#include "platform/pulseaudiooutput.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

using Access = TfrmMainTestAccess;

namespace {
// The game ticks every 2 s; the games here tick four times as often, which only shortens waits.
constexpr int tickMs = 500;
constexpr int voiceRate = 22050;
constexpr int voiceMs = 1500;

// Every letter's voice: a tone of voiceMs at voiceRate.
bool writeVoice(const QString &path, int)
{
    return wavewriter::writeTone(path, voiceRate * voiceMs / 1000, voiceRate);
}

// Ticks every tickMs of real time until `done()` holds after a tick; returns the ticks it took,
// or -1 after `maxTicks`.
int tickUntil(Game &game, const std::function<bool()> &done, int maxTicks)
{
    for (int i = 1; i <= maxTicks; ++i) {
        QTest::qWait(tickMs);
        game.tick();
        if (done())
            return i;
    }
    return -1;
}
} // namespace

// The real output without a sound server, and with one that comes and goes, for the player and
// for the whole game: this test starts and stops its own private server, so it needs no fixture
// and leaves others' alone.
class TestNoSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void noServerGivesAnErrorNamingTheFile();
    void serverStartedLaterIsFoundAndLosingItEndsTheSound();
    void noSinkIsReportedUntilOneComes();
    void sinkUnloadedMidVoiceEndsItAndIsReported();
    void stalledServerNeverHoldsTheGameUp_data();
    void stalledServerNeverHoldsTheGameUp();
    void voiceThatStopsAdvancingIsReportedAtOnce();
    void gameReportsUntilAServerStartsThenVoicesAtOnce();
    void gameMovesOnWhenTheServerDiesAndCarriesOnWhenItIsBack_data();
    void gameMovesOnWhenTheServerDiesAndCarriesOnWhenItIsBack();

private:
    bool soundServer(const QString &command, QByteArray *output = nullptr);
    // Opens and fails; returns the message.
    QString failingOpen(TMediaPlayer &player);
    // Polls until Position() == Length(); returns the milliseconds it took, or -1.
    static qint64 msUntilEnd(const TMediaPlayer &player, qint64 limitMs);
    // Ticks `count` times, tickMs apart, with no server: each tick reports once that the voice of
    // the letter on display cannot be played for `reason`, and that letter stays.
    void ticksReport(Game &game, const ReportRecorder &reports, const GameDir &dir, int count,
                     const QString &reason = QStringLiteral("no sound server"));

    QTemporaryDir m_dir;
    QString m_serverDir;
    QString m_tone;
};

void TestNoSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_serverDir = m_dir.filePath(QStringLiteral("server"));
    m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
    QVERIFY(wavewriter::writeTone(m_tone, 22050)); // one second

    // Point every client at where the server will be.
    QByteArray env;
    QVERIFY(soundServer(QStringLiteral("env"), &env));
    for (const QByteArray &line : env.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            qputenv(line.left(equals).constData(), line.mid(equals + 1));
    }
}

void TestNoSound::cleanupTestCase()
{
    soundServer(QStringLiteral("stop"));
}

bool TestNoSound::soundServer(const QString &command, QByteArray *output)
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

QString TestNoSound::failingOpen(TMediaPlayer &player)
{
    QElapsedTimer clock;
    clock.start();
    try {
        player.Open();
    } catch (const EMCIDeviceError &error) {
        if (clock.elapsed() >= 1000)
            qWarning("Open() took %lld ms to fail", clock.elapsed());
        return QString::fromUtf8(error.what());
    }
    return {};
}

qint64 TestNoSound::msUntilEnd(const TMediaPlayer &player, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (player.Position() == player.Length())
            return clock.elapsed();
        QTest::qWait(5);
    }
    return -1;
}

void TestNoSound::noServerGivesAnErrorNamingTheFile()
{
    TMediaPlayer player(makeSystemAudioOutput());
    player.setFileName(m_tone);
    const QString expected
        = QStringLiteral("Cannot open sound file \"%1\": no sound server").arg(m_tone);
    // The output's first attempt to connect, made as it is created, fails at once.
    QTRY_COMPARE_WITH_TIMEOUT(failingOpen(player), expected, 1000);
    for (int attempt = 0; attempt < 3; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failingOpen(player), expected);
        QCOMPARE_LT(clock.elapsed(), 100);
        QVERIFY(!player.isOpen());
        QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, player.Length());
        QTest::qWait(300); // past the output's next attempt
    }
}

void TestNoSound::serverStartedLaterIsFoundAndLosingItEndsTheSound()
{
    // The next attempt two seconds after a failure, so that what the lost connection says is
    // read before an attempt that finds no server.
    PulseAudioOutput::Limits limits;
    limits.retry = std::chrono::milliseconds(2000);
    TMediaPlayer player(std::make_unique<PulseAudioOutput>(limits));
    player.setFileName(m_tone);
    QVERIFY(!failingOpen(player).isEmpty());

    QVERIFY(soundServer(QStringLiteral("start")));
    QString failure = openOnceConnected(player, 4000);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QElapsedTimer sincePlay;
    sincePlay.start();
    player.Play();
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 2205, 2000);

    const qint64 stopMs = sincePlay.elapsed();
    QVERIFY(soundServer(QStringLiteral("kill")));
    QCOMPARE_GE(msUntilEnd(player, 2000), 0);
    const qint64 lostMs = sincePlay.elapsed();
    qInfo("Server killed %lld ms into a 1000 ms tone; the tone counted as finished at %lld ms",
          stopMs, lostMs);
    QCOMPARE_LT(lostMs, 800); // well before the tone's own end
    QCOMPARE(player.Position(), player.Length());

    // Lost, then looked for again and not found.
    const QString message = failingOpen(player);
    QVERIFY2(message.endsWith(u": the connection to the sound server was lost"),
             qPrintable(message));
    QVERIFY(!player.isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(failingOpen(player).endsWith(u": no sound server"), 3000);

    QVERIFY(soundServer(QStringLiteral("stop")));
    QVERIFY(soundServer(QStringLiteral("start")));
    QElapsedTimer clock;
    clock.start();
    SinkRecording recording(clock);
    QVERIFY(recording.start());
    failure = openOnceConnected(player, 4000);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const qint64 playAt = clock.elapsed();
    player.Play();
    while (player.Position() != player.Length() && clock.elapsed() - playAt < 3000) {
        QTest::qWait(2);
        recording.poll();
    }
    const qint64 endAt = clock.elapsed();
    recording.record(200);
    const auto [heardBy, heardMs] = recording.lastSound();
    qInfo("Once the server was back, a 1000 ms tone was heard for %.0f ms, by %lld ms after Play, "
          "and ended for the player at %lld ms",
          heardMs, heardBy - playAt, endAt - playAt);
    QCOMPARE_LE(std::abs(heardMs - 1000), 20.0);
    QCOMPARE_GE(endAt, heardBy - 30);
    QCOMPARE_LE(endAt, heardBy + 60);
}

// A machine without a sound card: its server has no sink to play on.
void TestNoSound::noSinkIsReportedUntilOneComes()
{
    QVERIFY(soundServer(QStringLiteral("stop")));
    QVERIFY(soundServer(QStringLiteral("start-empty")));
    TMediaPlayer player(makeSystemAudioOutput());
    player.setFileName(m_tone);
    const QString expected
        = QStringLiteral("Cannot open sound file \"%1\": no audio output device").arg(m_tone);
    QTRY_COMPARE_WITH_TIMEOUT(failingOpen(player), expected, 1000);
    QCOMPARE(failingOpen(player), expected);

    QVERIFY(soundServer(QStringLiteral("load-sink")));
    const QString failure = openOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    player.Play();
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 0, 1000);
    QCOMPARE_GE(msUntilEnd(player, 3000), 0);
}

// The only output going mid-voice, as a USB or Bluetooth speaker does.
void TestNoSound::sinkUnloadedMidVoiceEndsItAndIsReported()
{
    QVERIFY(soundServer(QStringLiteral("start")));
    TMediaPlayer player(makeSystemAudioOutput());
    player.setFileName(m_tone);
    QString failure = openOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    player.Play();
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 2205, 2000);

    QVERIFY(soundServer(QStringLiteral("unload-sink")));
    QElapsedTimer sinceUnload;
    sinceUnload.start();
    QCOMPARE_GE(msUntilEnd(player, 2000), 0);
    qInfo("The sink went mid-voice; the voice counted as finished %lld ms later",
          sinceUnload.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(failingOpen(player).endsWith(u": no audio output device"), 1000);

    QVERIFY(soundServer(QStringLiteral("load-sink")));
    failure = openOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    player.Play();
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 0, 1000);
}

void TestNoSound::stalledServerNeverHoldsTheGameUp_data()
{
    QTest::addColumn<bool>("midVoice");
    QTest::newRow("stopped between voices") << false;
    QTest::newRow("stopped mid-voice") << true;
}

// A stalled server (SIGSTOP: alive, answering nobody) holds up neither a tick nor the window's
// closing; it is reported as not answering, and once it goes on the voices come back.
void TestNoSound::stalledServerNeverHoldsTheGameUp()
{
    QFETCH(bool, midVoice);
    QVERIFY(soundServer(QStringLiteral("start")));
    GameDir dir(writeVoice);
    QVERIFY(dir.ok);
    auto game = std::make_unique<Game>(dir.path(), makeSystemAudioOutput());
    game->driveTicksByHand();
    ReportRecorder reports;
    const auto letterDue = [&] { return Access::playPending(*game->form); };

    QCOMPARE_GT(tickUntil(
                    *game, [&] { return !letterDue(); }, 4),
                0);
    if (midVoice)
        QTRY_VERIFY_WITH_TIMEOUT(game->form->mpChar->Position() > voiceRate * voiceMs / 1000 / 3,
                                 2000);
    else
        QCOMPARE_GT(tickUntil(*game, letterDue, 8), 0); // played out; the next waits for its tick
    QVERIFY(soundServer(QStringLiteral("pause")));

    // Every tick returns at once, and within a few the stall is reported.
    qint64 longestTickMs = 0;
    const int ticks = tickUntil(
        *game, [&] { return !reports.texts.isEmpty(); }, 16);
    QCOMPARE_GT(ticks, 0);
    QVERIFY2(reports.texts.last().endsWith(u": the sound server does not answer."),
             qPrintable(reports.texts.last()));
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer tick;
        tick.start();
        game->tick();
        longestTickMs = std::max(longestTickMs, tick.elapsed());
        QTest::qWait(tickMs);
    }
    QCOMPARE_LT(longestTickMs, 100);

    if (midVoice) {
        // The window closed meanwhile goes at once.
        QElapsedTimer closing;
        closing.start();
        game.reset();
        qInfo("Stalled server: reported after %d ticks; the game closed in %lld ms", ticks,
              closing.elapsed());
        QCOMPARE_LT(closing.elapsed(), 1000);
        QVERIFY(soundServer(QStringLiteral("resume")));
        return;
    }

    QVERIFY(soundServer(QStringLiteral("resume")));
    const qsizetype reported = reports.texts.size();
    QCOMPARE_GT(tickUntil(
                    *game, [&] { return !letterDue(); }, 12),
                0);
    QTRY_VERIFY_WITH_TIMEOUT(game->form->mpChar->Position() > 0, 1000);
    qInfo("Stalled server: reported after %d ticks, %lld reports in all; voiced again once it "
          "went on",
          ticks, qint64(reports.texts.size()));
    QCOMPARE_GE(reports.texts.size(), reported);
}

// A server that stalls mid-voice holds it for good: the player is told as soon as the output's
// limit is past, not at its next attempt, and the voice does not count as played.
void TestNoSound::voiceThatStopsAdvancingIsReportedAtOnce()
{
    QVERIFY(soundServer(QStringLiteral("start")));
    const QString longTone = m_dir.filePath(QStringLiteral("tone3s.wav"));
    QVERIFY(wavewriter::writeTone(longTone, sf_count_t {3} * 22050));
    PulseAudioOutput::Limits limits;
    limits.answer = std::chrono::milliseconds(500);
    TMediaPlayer player(std::make_unique<PulseAudioOutput>(limits));
    player.setFileName(longTone);
    ReportRecorder reports;
    const QString failure = openOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    player.Play();
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 2205, 2000);

    QVERIFY(soundServer(QStringLiteral("pause")));
    const auto resume = qScopeGuard([this] { soundServer(QStringLiteral("resume")); });
    QElapsedTimer sincePause;
    sincePause.start();
    QVERIFY(player.Position() < player.Length());
    // The limit counts from the server's last request, at most 300 ms of sound ahead of it.
    QTRY_VERIFY_WITH_TIMEOUT(!reports.texts.isEmpty(), 2000);
    qInfo("A voice stalled by its server was reported %lld ms after the stall",
          sincePause.elapsed());
    QCOMPARE(reports.texts.size(), 1);
    QCOMPARE(reports.texts.last(),
             QStringLiteral("Cannot open sound file \"%1\": the sound server does not answer.")
                 .arg(longTone));
    // Tried again and still not played: the server has not come back.
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, player.Position());
}

void TestNoSound::ticksReport(Game &game, const ReportRecorder &reports, const GameDir &dir,
                              int count, const QString &reason)
{
    const int letter = Access::charNo(*game.form);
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
        QCOMPARE(Access::charNo(*game.form), letter);
        QVERIFY(Access::playPending(*game.form));
        QTest::qWait(tickMs);
    }
}

void TestNoSound::gameReportsUntilAServerStartsThenVoicesAtOnce()
{
    QVERIFY(soundServer(QStringLiteral("stop")));
    GameDir dir(writeVoice);
    QVERIFY(dir.ok);
    Game game(dir.path(), makeSystemAudioOutput());
    game.driveTicksByHand();
    ReportRecorder reports;
    const auto letterDue = [&] { return Access::playPending(*game.form); };
    const int letter = Access::charNo(*game.form);

    ticksReport(game, reports, dir, 3);
    if (QTest::currentTestFailed())
        return;

    // The first tick after the server is up voices the letter that was due all along.
    QVERIFY(soundServer(QStringLiteral("start")));
    QElapsedTimer sinceServer;
    sinceServer.start();
    QCOMPARE(tickUntil(
                 game, [&] { return !letterDue(); }, 1),
             1);
    QCOMPARE(reports.texts.size(), 3);
    QCOMPARE(game.form->mpChar->fileName(), dir.voice(letter));
    QTRY_VERIFY_WITH_TIMEOUT(game.form->mpChar->Position() > 0, 1000);
    const qint64 heardMs = sinceServer.elapsed();

    // It is played out in real time, then the next letter comes and is voiced in turn.
    QCOMPARE_GT(tickUntil(game, letterDue, 8), 0);
    const qint64 endMs = sinceServer.elapsed();
    qInfo("Server up: voice heard after %lld ms, the %d ms voice ended by the tick at %lld ms",
          heardMs, voiceMs, endMs);
    QCOMPARE_GE(endMs, voiceMs);
    game.tick();
    QVERIFY(!Access::playPending(*game.form));
    QCOMPARE(reports.texts.size(), 3);
}

void TestNoSound::gameMovesOnWhenTheServerDiesAndCarriesOnWhenItIsBack_data()
{
    QTest::addColumn<bool>("midVoice");
    QTest::newRow("killed mid-voice") << true;
    // The likelier moment: most of the time no voice is playing.
    QTest::newRow("killed between voices") << false;
}

void TestNoSound::gameMovesOnWhenTheServerDiesAndCarriesOnWhenItIsBack()
{
    QFETCH(bool, midVoice);
    QVERIFY(soundServer(QStringLiteral("start")));
    GameDir dir(writeVoice);
    QVERIFY(dir.ok);
    Game game(dir.path(), makeSystemAudioOutput());
    game.driveTicksByHand();
    ReportRecorder reports;
    const auto letterDue = [&] { return Access::playPending(*game.form); };

    QCOMPARE_GT(tickUntil(
                    game, [&] { return !letterDue(); }, 4),
                0);
    if (midVoice)
        QTRY_VERIFY_WITH_TIMEOUT(game.form->mpChar->Position() > voiceRate * voiceMs / 1000 / 3,
                                 2000);
    else
        QCOMPARE_GT(tickUntil(game, letterDue, 8), 0); // played out; the next waits for its tick

    // A voice cut short counts as ended and the next letter comes; the first attempt without a
    // server is reported.
    QVERIFY(soundServer(QStringLiteral("kill")));
    QElapsedTimer sinceKill;
    sinceKill.start();
    const int letterAtKill = Access::charNo(*game.form);
    const int ticksToReport = tickUntil(
        game, [&] { return !reports.texts.isEmpty(); }, 4);
    const qint64 reportedMs = sinceKill.elapsed();
    QCOMPARE_GT(ticksToReport, 0);
    QCOMPARE(reports.texts.size(), 1);
    if (midVoice) // the tick that drew the next letter, then the one that tried its voice
        QCOMPARE_GE(ticksToReport, 2);
    QVERIFY2(reports.texts.last().contains(dir.voice(Access::charNo(*game.form))),
             qPrintable(reports.texts.last()));
    QTest::qWait(tickMs); // past the output's next attempt, which finds no server

    // While the server is gone, every attempt at that letter is reported, one at a time.
    ticksReport(game, reports, dir, 3);
    if (QTest::currentTestFailed())
        return;

    // Back again: the next tick voices that letter, and the game carries on by itself.
    const int letter = Access::charNo(*game.form);
    QVERIFY(soundServer(QStringLiteral("stop")));
    QVERIFY(soundServer(QStringLiteral("start")));
    QElapsedTimer sinceBack;
    sinceBack.start();
    QCOMPARE(tickUntil(
                 game, [&] { return !letterDue(); }, 1),
             1);
    QCOMPARE(game.form->mpChar->fileName(), dir.voice(letter));
    QTRY_VERIFY_WITH_TIMEOUT(game.form->mpChar->Position() > 0, 1000);
    const qint64 heardMs = sinceBack.elapsed();
    QCOMPARE_GT(tickUntil(game, letterDue, 8), 0);
    const qint64 endMs = sinceBack.elapsed();
    QCOMPARE_GE(endMs, voiceMs);
    game.tick();
    QVERIFY(!letterDue());
    QCOMPARE(reports.texts.size(), 4);
    qInfo("Server killed %s (letter %d): first report %lld ms later, %d ticks on (letter %d); "
          "back: voice heard after %lld ms, ended by the tick at %lld ms",
          midVoice ? "mid-voice" : "between voices", letterAtKill, reportedMs, ticksToReport,
          letter, heardMs, endMs);
}

LEPETAIKA_TEST_MAIN(TestNoSound)
#include "tst_nosound.moc"
