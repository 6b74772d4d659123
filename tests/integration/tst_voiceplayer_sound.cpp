// SPDX-License-Identifier: GPL-3.0-or-later
// The voice player and the PulseAudio output on a private sound server (PulseAudio or PipeWire):
// what really comes out of its null sink, and when the player says so.
#include "realsound.h"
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

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Lepetaika;

namespace {

// A mono sound of `frames` of silence at 22.05 kHz.
AudioBuffer silence(int64_t frames)
{
    AudioBuffer sound {{22050, 1}, {}};
    sound.samples.resize(frames);
    return sound;
}

} // namespace

class tst_VoicePlayerSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void toneIsHeardAndItsEndIsReportedOnTime_data();
    void toneIsHeardAndItsEndIsReportedOnTime();
    void stoppedVoiceIsSilentAtOnce_data();
    void stoppedVoiceIsSilentAtOnce();
    void sinkThatIsNotThereFailsAfterOpenAndNothingCountsAsPlayed();
    void voiceStopsWithThePlayerWhileAChildHoldsTheSocket();
    void noServerForTenSecondsTakesNoMemory();
    void extremeRatesPlayAndLetTheNextVoiceOpenSoon_data();
    void extremeRatesPlayAndLetTheNextVoiceOpenSoon();
    void formatNoOutputPlaysIsRefusedInTheOutputsWords_data();
    void formatNoOutputPlaysIsRefusedInTheOutputsWords();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_tone; // 8608 frames at 22050 Hz, as long as a voice
};

void tst_VoicePlayerSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tone = path(QStringLiteral("tone.wav"));
    QVERIFY(WaveWriter::writeTone(m_tone, 8608));
}

namespace {

// What each test of real sound begins with: the test's clock, the null sink's monitor recording
// from it, and a player that has started `file` once its output reached the server (of the
// "soundserver" fixture). failure says why not, "" once it plays.
struct TonePlayed
{
    explicit TonePlayed(const QString &file)
    {
        clock.start();
        if (!recording.start()) {
            failure = QStringLiteral("parec records nothing");
            return;
        }
        player->setSource(file);
        failure = playOnceConnected(*player);
        playAt = clock.elapsed();
    }

    QElapsedTimer clock;
    SinkRecording recording {clock};
    std::unique_ptr<VoicePlayer> player = std::make_unique<VoicePlayer>(makeSystemAudioOutput());
    QSignalSpy heard {player.get(), &VoicePlayer::heard};
    QSignalSpy finished {player.get(), &VoicePlayer::finished};
    QString failure;
    qint64 playAt = 0;
};

} // namespace

void tst_VoicePlayerSound::toneIsHeardAndItsEndIsReportedOnTime_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("mono, 22.05 kHz") << 22050 << 1;
    QTest::newRow("stereo, 44.1 kHz") << 44100 << 2;
}

void tst_VoicePlayerSound::toneIsHeardAndItsEndIsReportedOnTime()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    constexpr int toneMs = 300;
    const QString file = path(QStringLiteral("tone300-%1-%2.wav").arg(rate).arg(channels));
    QVERIFY(WaveWriter::writeTone(file, rate * toneMs / 1000, rate, channels));

    TonePlayed tone(file);
    QVERIFY2(tone.failure.isEmpty(), qPrintable(tone.failure));
    qint64 heardAt = -1;
    int64_t played = 0;
    while (tone.finished.isEmpty() && tone.clock.elapsed() - tone.playAt < 3000) {
        QCOMPARE_GE(tone.player->playedFrames(), played);
        played = tone.player->playedFrames();
        QTest::qWait(2);
        tone.recording.poll();
        if (heardAt < 0 && !tone.heard.isEmpty())
            heardAt = tone.clock.elapsed();
    }
    const qint64 endAt = tone.clock.elapsed();
    QCOMPARE(tone.finished.size(), 1);
    QCOMPARE(tone.heard.size(), 1);
    QCOMPARE(tone.player->playedFrames(), rate * toneMs / 1000);
    tone.recording.record(200);

    // Judged against the sound as recorded, not against a window of the wall clock: heard()
    // once its first samples have come out, finished() once the tone has been heard whole, and
    // soon after.
    const auto [heardBy, heardMs] = tone.recording.lastSound();
    const qint64 firstBy = heardBy - qint64(heardMs);
    qInfo("A %d ms tone: heard for %.0f ms, from %lld to %lld ms after play(); heard() at %lld ms, "
          "finished() at %lld ms",
          toneMs, heardMs, firstBy - tone.playAt, heardBy - tone.playAt, heardAt - tone.playAt,
          endAt - tone.playAt);
    QVERIFY2(heardBy >= 0, "the null sink's monitor recorded only silence");
    QCOMPARE_LE(std::abs(heardMs - toneMs), 20.0);
    QCOMPARE_GE(heardAt, firstBy - 30); // the recording's blocks come up to 30 ms late
    QCOMPARE_GE(endAt, heardBy - 30);
    QCOMPARE_LE(endAt, heardBy + 60);
}

void tst_VoicePlayerSound::stoppedVoiceIsSilentAtOnce_data()
{
    QTest::addColumn<int>("toneMs");
    QTest::addColumn<int>("stopAtMs"); // after play(); 0: once the voice has ended
    QTest::newRow("a voice stopped mid-way") << 3000 << 700;
    QTest::newRow("a voice played to its end") << 300 << 0;
}

// Stopping a voice silences it at once, and nothing is heard after it: from 50 ms after stop(),
// a second of silence on the sink.
void tst_VoicePlayerSound::stoppedVoiceIsSilentAtOnce()
{
    QFETCH(int, toneMs);
    QFETCH(int, stopAtMs);
    constexpr int rate = 22050;
    const QString first = path(QStringLiteral("first%1.wav").arg(toneMs));
    QVERIFY(WaveWriter::writeTone(first, rate * toneMs / 1000, rate));

    TonePlayed tone(first);
    QVERIFY2(tone.failure.isEmpty(), qPrintable(tone.failure));
    while (stopAtMs > 0 ? tone.clock.elapsed() - tone.playAt < stopAtMs
                        : tone.finished.isEmpty() && tone.clock.elapsed() - tone.playAt < 3000) {
        QTest::qWait(2);
        tone.recording.poll();
    }
    QCOMPARE_GT(tone.recording.loudestBetween(tone.playAt, tone.clock.elapsed()), 3000); // heard

    const qint64 stoppedAt = tone.clock.elapsed();
    tone.player->stop();
    tone.recording.record(1200);
    const int loudest = tone.recording.loudestBetween(stoppedAt + 50, stoppedAt + 1050);
    qInfo("After stop() %s: loudest sample %d from 50 ms on",
          stopAtMs > 0 ? "mid-voice" : "after the end", loudest);
    QCOMPARE_LT(loudest, 300);
}

// The sink asked for is not there, though another is. PulseAudio takes the stream and fails it
// afterwards, in the words for a missing device, and nothing of the sound is heard nor
// finishes. PipeWire plays it on the default sink instead.
void tst_VoicePlayerSound::sinkThatIsNotThereFailsAfterOpenAndNothingCountsAsPlayed()
{
    const QByteArray sink = qgetenv("PULSE_SINK");
    qputenv("PULSE_SINK", "nowhere"); // read as the output connects
    const auto restore = qScopeGuard([&] { qputenv("PULSE_SINK", sink); });
    PulseAudioOutput output;
    QSignalSpy failed(&output, &AudioOutput::failed);
    QSignalSpy heard(&output, &AudioOutput::heard);
    QSignalSpy finished(&output, &AudioOutput::finished);
    const AudioBuffer sound = silence(2205); // 100 ms

    const QString failure = openOnceConnected(output, sound);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(!output.start());
    if (qEnvironmentVariable("LEPETAIKA_SOUND_SERVER") == u"pipewire") {
        QVERIFY(finished.wait(2000));
        QCOMPARE(output.playedFrames(), 2205);
        QCOMPARE(heard.size(), 1);
        QVERIFY(failed.isEmpty());
        return;
    }
    QVERIFY(failed.wait(2000));
    const auto error = failed.first().at(0).value<AudioError>();
    QVERIFY(error.kind() == AudioError::Kind::NoDevice);
    QCOMPARE(error.text(), QStringLiteral("no audio output device"));
    QTest::qWait(300);
    QCOMPARE(failed.size(), 1); // told once
    QVERIFY(finished.isEmpty());
    QVERIFY(heard.isEmpty());
    QCOMPARE(output.playedFrames(), 0);

    // Closed, it says nothing more; opened again, it fails again, and says so again.
    output.close();
    QVERIFY(!output.open(sound));
    QVERIFY(failed.wait(2000));
    QCOMPARE(failed.size(), 2);
}

// A helper that a library forked from the game holds the server's socket too: the player going
// must still take its stream off the server, or the voice goes on for as long as the helper lives.
void tst_VoicePlayerSound::voiceStopsWithThePlayerWhileAChildHoldsTheSocket()
{
    constexpr int rate = 22050;
    const QString file = path(QStringLiteral("tone3s.wav"));
    QVERIFY(WaveWriter::writeTone(file, sf_count_t(rate) * 3, rate));
    TonePlayed tone(file);
    QVERIFY2(tone.failure.isEmpty(), qPrintable(tone.failure));
    tone.recording.record(500);
    QCOMPARE_GT(tone.recording.loudestBetween(tone.playAt, tone.clock.elapsed()), 3000);

    const pid_t child = ::fork(); // with every descriptor of this process
    if (child == 0) {
        ::sleep(5);
        ::_exit(0);
    }
    QVERIFY(child > 0);
    const auto reap = qScopeGuard([child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    const qint64 goneAt = tone.clock.elapsed();
    tone.player.reset();
    const qint64 destroyedMs = tone.clock.elapsed() - goneAt;
    tone.recording.record(1200);
    const int loudest = tone.recording.loudestBetween(goneAt + 100, goneAt + 1100);
    const auto streams = QString::fromUtf8([] {
                             QProcess pactl;
                             pactl.start(QStringLiteral("pactl"),
                                         {QStringLiteral("list"), QStringLiteral("short"),
                                          QStringLiteral("sink-inputs")});
                             pactl.waitForFinished(5000);
                             return pactl.readAllStandardOutput();
                         }())
                             .trimmed()
                             .split(u'\n');
    qInfo("The player destroyed in %lld ms while a child held its socket; loudest sample %d from "
          "100 ms on; streams on the server: %lld",
          destroyedMs, loudest, qint64(streams.size()));
    QCOMPARE_LT(loudest, 300);
    QCOMPARE(streams.size(), 1); // the keeper's alone
}

void tst_VoicePlayerSound::noServerForTenSecondsTakesNoMemory()
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/native"); // read at each attempt
    const auto restore = qScopeGuard([&] { qputenv("PULSE_SERVER", server); });
    PulseAudioOutput output;
    QTest::qWait(1000); // its first attempts, and what they set up once for all
    const auto before = int64_t(mallinfo2().uordblks);
    QTest::qWait(10000);
    const int64_t growth = int64_t(mallinfo2().uordblks) - before;
    qInfo("10 s without a server: the heap grew by %lld bytes", qint64(growth));
    QCOMPARE_LT(growth, 64 * 1024);
}

void tst_VoicePlayerSound::extremeRatesPlayAndLetTheNextVoiceOpenSoon_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("1000 Hz, the lowest taken") << 1000;
    QTest::newRow("384 kHz, the highest taken") << 384000;
}

// On the real output: the next voice, of another format, needs a stream of its own.
void tst_VoicePlayerSound::extremeRatesPlayAndLetTheNextVoiceOpenSoon()
{
    QFETCH(int, rate);
    const QString file = path(QStringLiteral("rate%1.wav").arg(rate));
    QVERIFY(WaveWriter::writeTone(file, rate / 10, rate)); // 100 ms

    VoicePlayer player(makeSystemAudioOutput());
    QSignalSpy finished(&player, &VoicePlayer::finished);
    player.setSource(file);
    const QString failure = playOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSignalSpy failed(&player, &VoicePlayer::failed);
    QVERIFY(finished.wait(3000));

    player.setSource(m_tone);
    QElapsedTimer clock;
    clock.start();
    player.play();
    const qint64 playMs = clock.elapsed();
    qInfo("After a voice at %d Hz, the next one started in %lld ms", rate, playMs);
    QCOMPARE_LT(playMs, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(player.playedFrames() > 0, 1000);
    QVERIFY(failed.isEmpty());
}

void tst_VoicePlayerSound::formatNoOutputPlaysIsRefusedInTheOutputsWords_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // The player mixes more channels down and turns such rates away itself, so only a fault of
    // the caller gives these: the server is not asked for a stream of them.
    QTest::newRow("no channel") << 22050 << 0;
    QTest::newRow("three channels") << 22050 << 3;
    QTest::newRow("0 Hz") << 0 << 1;
    QTest::newRow("above 384 kHz") << 384001 << 1;
}

void tst_VoicePlayerSound::formatNoOutputPlaysIsRefusedInTheOutputsWords()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    PulseAudioOutput output;
    const QString failure = openOnceConnected(output, silence(100));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    AudioBuffer sound {{rate, channels}, {}};
    sound.samples.resize(qsizetype(std::max(channels, 1)) * 100);
    const auto error = output.open(sound);
    QVERIFY(error);
    QVERIFY(error->kind() == AudioError::Kind::UnsupportedFormat);
    QCOMPARE(error->text(), QStringLiteral("unsupported sample format"));
    QVERIFY(!output.isOpen());
}

LEPETAIKA_TEST_MAIN(tst_VoicePlayerSound)
#include "tst_voiceplayer_sound.moc"
