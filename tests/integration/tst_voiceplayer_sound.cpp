// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeaudiooutput.h"
#include "realsound.h"
#include "testmain.h"
#include "voicefiles.h"
#include "wavewriter.h"

#include "sound/audiooutput.h"
#include "sound/pulseaudio/pulseaudiooutput.h"
#include "sound/voiceplayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

// What the test thread allocates while `countAllocations` is set: the player must stream.
namespace {
thread_local bool countAllocations = false;
thread_local size_t allocatedBytes = 0;
} // namespace

// Never inlined: seen through, a pointer from malloc reaches operator delete or one from operator
// new reaches free, which GCC 14 reports as a mismatched pair (-Wmismatched-new-delete).
[[gnu::noinline]] void *operator new(size_t size)
{
    if (countAllocations)
        allocatedBytes += size;
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void *memory) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void *memory, size_t) noexcept
{
    std::free(memory);
}

namespace {

// A player on a fake output that the test keeps a handle on.
struct FakePlayer
{
    std::unique_ptr<FakeAudioOutput> owned = std::make_unique<FakeAudioOutput>();
    FakeAudioOutput &output = *owned;
    VoicePlayer player {std::move(owned)};
};

// Bytes this process has read through read() and its kin so far.
qint64 bytesRead()
{
    return testsupport::procValue(QStringLiteral("/proc/self/io"), "rchar:");
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// The message of the VoiceError that `action` throws, or "" when it throws none.
QString failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const VoiceError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

QString openError(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot open sound file \"%1\": %2").arg(path, reason);
}

} // namespace

class tst_VoicePlayerSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void toneIsHeardAndItsEndIsReportedOnTime_data();
    void toneIsHeardAndItsEndIsReportedOnTime();
    void nextVoiceOpenedIsSilentUntilPlayed_data();
    void nextVoiceOpenedIsSilentUntilPlayed();
    void sinkThatIsNotThereFailsAfterOpenAndNothingCountsAsPlayed();
    void voiceStopsWithThePlayerWhileAChildHoldsTheSocket();
    void slowReadOfTheVoiceHoldsUpNoCall();
    void noServerForTenSecondsTakesNoMemory();
    void extremeRatesPlayAndLetTheNextVoiceOpenSoon_data();
    void extremeRatesPlayAndLetTheNextVoiceOpenSoon();
    void formatNoOutputPlaysIsRefusedInTheOutputsWords_data();
    void formatNoOutputPlaysIsRefusedInTheOutputsWords();

    void badFileFailsAtOnceAndLeavesNothingOpen_data();
    void badFileFailsAtOnceAndLeavesNothingOpen();
    void playFailureNamesTheFile();

    void positionStaysBelowLengthUntilAllIsPlayed_data();
    void positionStaysBelowLengthUntilAllIsPlayed();
    void emptySoundIsAtItsEndAtOnce();
    void soundEndsWhereTheDataEnds_data();
    void soundEndsWhereTheDataEnds();
    void lostDeviceCountsAsFinished();
    void openWhilePlayingClosesThePreviousSound();
    void memoryStaysBoundedWhateverTheFileSize();
    void hugeFileIsStreamedNotReadWhole();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_tone; // 8608 frames at 22050 Hz, as long as a voice
};

void tst_VoicePlayerSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tone = path(QStringLiteral("tone.wav"));
    QVERIFY(wavewriter::writeTone(m_tone, 8608));
}

// Against the private server of the "soundserver" fixture; its null sink's monitor records
// what really came out.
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
    QVERIFY(wavewriter::writeTone(file, rate * toneMs / 1000, rate, channels));

    QElapsedTimer clock;
    clock.start();
    SinkRecording recording(clock);
    QVERIFY2(recording.start(), "parec records nothing");

    VoicePlayer player(makeSystemAudioOutput());
    player.setFileName(file);
    const QString failure = openOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(player.length(), rate * toneMs / 1000);
    QCOMPARE_LT(player.position(), player.length());

    const qint64 playAt = clock.elapsed();
    player.play();
    QCOMPARE_LT(player.position(), player.length());
    int64_t position = 0;
    while (player.position() != player.length() && clock.elapsed() - playAt < 3000) {
        QCOMPARE_GE(player.position(), position);
        position = player.position();
        QTest::qWait(2);
        recording.poll();
    }
    const qint64 endAt = clock.elapsed();
    QCOMPARE(player.position(), player.length());
    recording.record(200);

    // Judged against the sound's end as recorded, not against a window of the wall clock: the
    // end is reported once the tone has been heard whole, and soon after.
    const auto [heardBy, heardMs] = recording.lastSound();
    qInfo("A %d ms tone: heard for %.0f ms, its last sample by %lld ms after Play; Position "
          "reached Length %lld ms after Play",
          toneMs, heardMs, heardBy - playAt, endAt - playAt);
    QVERIFY2(heardBy >= 0, "the null sink's monitor recorded only silence");
    QCOMPARE_LE(std::abs(heardMs - toneMs), 20.0);
    QCOMPARE_GE(endAt, heardBy - 30); // the recording's blocks come up to 30 ms late
    QCOMPARE_LE(endAt, heardBy + 60);
}

void tst_VoicePlayerSound::nextVoiceOpenedIsSilentUntilPlayed_data()
{
    QTest::addColumn<int>("toneMs");
    QTest::addColumn<int>("openAtMs"); // after Play; 0: once the voice has ended
    QTest::newRow("a voice closed mid-way") << 3000 << 700;
    QTest::newRow("a voice played to its end") << 300 << 0;
}

// Opening the next voice stops the one before at once, and the next is not heard before play():
// from 50 ms after the open(), a second of silence on the sink.
void tst_VoicePlayerSound::nextVoiceOpenedIsSilentUntilPlayed()
{
    QFETCH(int, toneMs);
    QFETCH(int, openAtMs);
    constexpr int rate = 22050;
    const QString first = path(QStringLiteral("first%1.wav").arg(toneMs));
    const QString next = path(QStringLiteral("next.wav"));
    QVERIFY(wavewriter::writeTone(first, rate * toneMs / 1000, rate));
    QVERIFY(wavewriter::writeTone(next, sf_count_t(rate) * 3, rate));

    QElapsedTimer clock;
    clock.start();
    SinkRecording recording(clock);
    QVERIFY2(recording.start(), "parec records nothing");
    VoicePlayer player(makeSystemAudioOutput());
    player.setFileName(first);
    const QString failure = openOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const qint64 playAt = clock.elapsed();
    player.play();
    while (openAtMs > 0 ? clock.elapsed() - playAt < openAtMs
                        : player.position() != player.length() && clock.elapsed() - playAt < 3000) {
        QTest::qWait(2);
        recording.poll();
    }
    QCOMPARE_GT(recording.loudestBetween(playAt, clock.elapsed()), 3000); // it was heard

    player.setFileName(next);
    const qint64 openedAt = clock.elapsed();
    player.open();
    recording.record(1200);
    const int loudest = recording.loudestBetween(openedAt + 50, openedAt + 1050);
    qInfo("After open() of the next voice %s: loudest sample %d from 50 ms on",
          openAtMs > 0 ? "mid-voice" : "after the end", loudest);
    QCOMPARE_LT(loudest, 300);
}

// The sink asked for is not there, though another is. PulseAudio takes the stream and fails it
// afterwards: that goes to the failure handler in the words for a missing device, and the sound
// neither plays nor ends. PipeWire plays it on the default sink instead.
void tst_VoicePlayerSound::sinkThatIsNotThereFailsAfterOpenAndNothingCountsAsPlayed()
{
    struct Silence : AudioSource
    {
        int64_t left = 2205; // 100 ms
        int64_t read(float *frames, int64_t frameCount) override
        {
            const int64_t n = std::min(frameCount, left);
            std::fill(frames, frames + n, 0.0f);
            left -= n;
            return n;
        }
    } source;
    const QByteArray sink = qgetenv("PULSE_SINK");
    qputenv("PULSE_SINK", "nowhere"); // read as the output connects
    const auto restore = qScopeGuard([&] { qputenv("PULSE_SINK", sink); });
    PulseAudioOutput output;
    std::mutex mutex;
    std::vector<AudioError> reasons;
    output.setFailureHandler([&](const AudioError &reason) {
        const std::lock_guard lock(mutex);
        reasons.push_back(reason);
    });
    const auto told = [&] {
        const std::lock_guard lock(mutex);
        return reasons;
    };

    const QString failure = openOnceConnected(output, {22050, 1}, source);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    output.start();
    if (qEnvironmentVariable("LEPETAIKA_SOUND_SERVER") == u"pipewire") {
        QTRY_VERIFY(output.isFinished());
        QCOMPARE(output.playedFrames(), 2205);
        QVERIFY(told().empty());
        return;
    }
    QTRY_COMPARE(told().size(), size_t(1));
    QVERIFY(told().front().kind() == AudioError::Kind::NoDevice);
    QCOMPARE(told().front().text(), QStringLiteral("no audio output device"));
    QTest::qWait(300);
    QCOMPARE(told().size(), size_t(1)); // told once
    QVERIFY(!output.isFinished());
    QCOMPARE(output.playedFrames(), 0);

    // Closed, it says nothing more; opened again, it fails again, and says so again.
    output.close();
    output.open({22050, 1}, source);
    QTRY_COMPARE(told().size(), size_t(2));
    output.setFailureHandler({});
}

// A helper that a library forked from the game holds the server's socket too: the player going
// must still take its stream off the server, or the voice goes on for as long as the helper lives.
void tst_VoicePlayerSound::voiceStopsWithThePlayerWhileAChildHoldsTheSocket()
{
    constexpr int rate = 22050;
    const QString file = path(QStringLiteral("tone3s.wav"));
    QVERIFY(wavewriter::writeTone(file, sf_count_t(rate) * 3, rate));
    QElapsedTimer clock;
    clock.start();
    SinkRecording recording(clock);
    QVERIFY2(recording.start(), "parec records nothing");
    auto player = std::make_unique<VoicePlayer>(makeSystemAudioOutput());
    player->setFileName(file);
    const QString failure = openOnceConnected(*player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const qint64 playAt = clock.elapsed();
    player->play();
    recording.record(500);
    QCOMPARE_GT(recording.loudestBetween(playAt, clock.elapsed()), 3000);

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
    const qint64 goneAt = clock.elapsed();
    player.reset();
    const qint64 destroyedMs = clock.elapsed() - goneAt;
    recording.record(1200);
    const int loudest = recording.loudestBetween(goneAt + 100, goneAt + 1100);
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

// A disk that takes its time (a spun-down drive, a network home): the output reads the voice
// without the lock that the sound server's thread and every call of the game wait on.
void tst_VoicePlayerSound::slowReadOfTheVoiceHoldsUpNoCall()
{
    struct SlowSource : AudioSource
    {
        std::mutex mutex;
        std::condition_variable released;
        bool slow = false, free = false;
        std::atomic<bool> blocked = false;
        int64_t read(float *frames, int64_t frameCount) override
        {
            std::unique_lock lock(mutex);
            // Set by the test once the voice plays, which cppcheck does not follow.
            // cppcheck-suppress knownConditionTrueFalse
            if (slow) {
                blocked = true;
                released.wait_for(lock, std::chrono::seconds(1), [&] { return free; });
                blocked = false;
            }
            std::fill(frames, frames + frameCount, 0.0f);
            return frameCount;
        }
    } source;
    PulseAudioOutput output;
    const QString failure = openOnceConnected(output, {22050, 1}, source);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    output.start();
    {
        const std::lock_guard lock(source.mutex);
        source.slow = true; // from the server's next request on
    }
    QTRY_VERIFY_WITH_TIMEOUT(source.blocked, 2000);
    QElapsedTimer clock;
    clock.start();
    output.start(); // again, as play() does on a playing voice: it takes the loop's lock
    const qint64 startMs = clock.elapsed();
    {
        const std::lock_guard lock(source.mutex);
        source.free = true;
    }
    source.released.notify_all();
    qInfo("start() returned in %lld ms while the voice was being read", startMs);
    QCOMPARE_LT(startMs, 100);
    QVERIFY(!output.isFinished());
    output.close();
}

// With no server the output tries again and again, as long as the game runs: each attempt gives
// back what the one before took.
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
    QVERIFY(wavewriter::writeTone(file, rate / 10, rate)); // 100 ms

    VoicePlayer player(makeSystemAudioOutput());
    player.setFileName(file);
    const QString failure = openOnceConnected(player);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.position(), player.length(), 3000);

    player.setFileName(m_tone);
    QElapsedTimer clock;
    clock.start();
    player.open();
    const qint64 openMs = clock.elapsed();
    qInfo("After a voice at %d Hz, the next one opened in %lld ms", rate, openMs);
    QCOMPARE_LT(openMs, 2000);
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > 0, 1000);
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
    struct Silence : AudioSource
    {
        int64_t read(float *, int64_t) override { return 0; }
    } source;
    PulseAudioOutput output;
    const QString failure = openOnceConnected(output, {22050, 1}, source);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    try {
        output.open({rate, channels}, source);
        QFAIL("the output opened it");
    } catch (const AudioError &error) {
        QVERIFY(error.kind() == AudioError::Kind::UnsupportedFormat);
        QCOMPARE(error.text(), QStringLiteral("unsupported sample format"));
    }
}

void tst_VoicePlayerSound::badFileFailsAtOnceAndLeavesNothingOpen_data()
{
    QTest::addColumn<QString>("kind"); // of voicefiles::make, or empty for a good tone
    QTest::addColumn<QString>("reason");
    // For a good tone: what the output's open() throws (AudioError::Kind, -1 for nothing), with
    // the sound system's words.
    QTest::addColumn<int>("deviceError");
    QTest::addColumn<QString>("systemText");
    constexpr int none = -1;

    const QString formatError = QStringLiteral("Format not recognised");
    QTest::newRow("missing") << "missing" << qt_error_string(ENOENT) << none << QString();
    QTest::newRow("empty") << "empty" << formatError << none << QString();
    QTest::newRow("header cut short")
        << "header cut short"
        << "Error in WAV/W64/RF64 file. Malformed 'fmt ' chunk" << none << QString();
    QTest::newRow("not a wave file") << "not a wave file" << formatError << none << QString();
    // Not read whole on the way to finding no header.
    QTest::newRow("8 GiB of nothing") << "8 GiB of nothing" << formatError << none << QString();
    QTest::newRow("directory") << "directory" << qt_error_string(EISDIR) << none << QString();
    QTest::newRow("fifo") << "fifo"
                          << "not a regular file" << none << QString();
    QTest::newRow("symlink loop") << "symlink loop" << qt_error_string(ELOOP) << none << QString();
    // Not a voice at these rates, and on the real output one at 1 Hz would hold the game up for
    // minutes once it came to close the device.
    QTest::newRow("rate field 1 Hz") << "rate field 1 Hz"
                                     << "unsupported sample rate 1 Hz" << none << QString();
    QTest::newRow("768 kHz") << "768 kHz"
                             << "unsupported sample rate 768000 Hz" << none << QString();
    // The output's failure in its words, the sound system's without their full stop; a sound
    // system with nothing to say has no device.
    QTest::newRow("no device") << QString() << "no audio output device"
                               << int(AudioError::Kind::NoDevice) << QString();
    QTest::newRow("system's words") << QString() << "Connection refused"
                                    << int(AudioError::Kind::SystemError) << "Connection refused.";
    QTest::newRow("no words") << QString() << "no audio output device"
                              << int(AudioError::Kind::SystemError) << "";
}

void tst_VoicePlayerSound::badFileFailsAtOnceAndLeavesNothingOpen()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(int, deviceError);
    QFETCH(QString, systemText);

    const QString file = kind.isEmpty() ? m_tone : path(kind + QStringLiteral(".wav"));
    if (!kind.isEmpty())
        QVERIFY(voicefiles::make(kind, file));

    const int descriptorsBefore = openDescriptors();
    FakePlayer fake;
    fake.player.setFileName(m_tone);
    fake.player.open();
    fake.player.play();
    fake.output.advance(1000);

    if (deviceError >= 0)
        fake.output.openError = AudioError(AudioError::Kind(deviceError), systemText);
    fake.player.setFileName(file);
    QElapsedTimer clock;
    clock.start();
    allocatedBytes = 0;
    countAllocations = true;
    const QString message = failureOf([&] { fake.player.open(); });
    countAllocations = false;
    QCOMPARE_LT(clock.elapsed(), 1000);
    QCOMPARE_LT(allocatedBytes, size_t(64 * 1024));

    QCOMPARE(message, openError(file, reason));
    QVERIFY(!fake.player.isOpen());
    QVERIFY(!fake.output.isOpen());
    QCOMPARE(openDescriptors(), descriptorsBefore);
    QCOMPARE(fake.player.position(), 0);
    QVERIFY_THROWS_EXCEPTION(VoiceError, fake.player.length());
}

void tst_VoicePlayerSound::playFailureNamesTheFile()
{
    FakePlayer fake;
    fake.player.setFileName(m_tone);
    try {
        fake.player.play();
        QFAIL("play() with nothing open did not throw");
    } catch (const VoiceError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Cannot play sound file \"%1\": it is not open").arg(m_tone));
    }

    fake.player.open();
    fake.output.startError
        = AudioError(AudioError::Kind::SystemError, QStringLiteral("Connection refused"));
    try {
        fake.player.play();
        QFAIL("play() did not throw");
    } catch (const VoiceError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Cannot play sound file \"%1\": Connection refused").arg(m_tone));
    }
}

void tst_VoicePlayerSound::positionStaysBelowLengthUntilAllIsPlayed_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("outputChannels");
    QTest::addColumn<double>("peak");
    // How far the decoded level may stray from the tone's: lossy encodings round it.
    QTest::addColumn<double>("tolerance");
    // ADPCM fills its last block with silence: length() may exceed the frames written by less
    // than one block (1017 frames for mono IMA, 2036 for stereo MS at this rate).
    QTest::addColumn<int>("blockFrames");

    const int pcm16 = SF_FORMAT_PCM_16;
    QTest::newRow("mono") << 8608 << 22050 << 1 << pcm16 << 1 << 0.5 << 0.01 << 1;
    // All of it in whole blocks: the output learns of the end only when it asks for more.
    QTest::newRow("mono, whole blocks") << 14 * 512 << 22050 << 1 << pcm16 << 1 << 0.5 << 0.01 << 1;
    QTest::newRow("stereo") << 14700 << 44100 << 2 << pcm16 << 2 << 0.5 << 0.01 << 1;
    // Each channel carries the tone at (c + 1) / 6: their average peaks at 0.5 * 21 / 36.
    QTest::newRow("six channels mixed down")
        << 16000 << 48000 << 6 << pcm16 << 1 << 0.5 * 21 / 36 << 0.01 << 1;
    QTest::newRow("96 kHz") << 28800 << 96000 << 1 << pcm16 << 1 << 0.5 << 0.01 << 1;
    QTest::newRow("8-bit") << 8608 << 22050 << 1 << int(SF_FORMAT_PCM_U8) << 1 << 0.5 << 0.01 << 1;
    QTest::newRow("24-bit") << 8608 << 22050 << 1 << int(SF_FORMAT_PCM_24) << 1 << 0.5 << 0.01 << 1;
    QTest::newRow("32-bit float") << 8608 << 22050 << 1 << int(SF_FORMAT_FLOAT) << 1 << 0.5 << 0.01
                                  << 1;
    QTest::newRow("µ-law") << 8608 << 22050 << 1 << int(SF_FORMAT_ULAW) << 1 << 0.5 << 0.02 << 1;
    QTest::newRow("A-law") << 8608 << 22050 << 1 << int(SF_FORMAT_ALAW) << 1 << 0.5 << 0.02 << 1;
    QTest::newRow("IMA ADPCM") << 8608 << 22050 << 1 << int(SF_FORMAT_IMA_ADPCM) << 1 << 0.5 << 0.02
                               << 1017;
    QTest::newRow("MS ADPCM, stereo")
        << 8608 << 22050 << 2 << int(SF_FORMAT_MS_ADPCM) << 2 << 0.5 << 0.02 << 2036;
}

void tst_VoicePlayerSound::positionStaysBelowLengthUntilAllIsPlayed()
{
    QFETCH(int, frames);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, encoding);
    QFETCH(int, outputChannels);
    QFETCH(double, peak);
    QFETCH(double, tolerance);
    QFETCH(int, blockFrames);

    const QString file = path(QStringLiteral("tone%1.wav").arg(QTest::currentDataTag()));
    QVERIFY(wavewriter::writeTone(file, frames, rate, channels, encoding));

    FakePlayer fake;
    fake.output.keepSamples = true;
    fake.player.setFileName(file);
    fake.player.open();
    const int64_t length = fake.player.length();
    QCOMPARE_GE(length, frames);
    QCOMPARE_LT(length, frames + blockFrames);
    QCOMPARE(fake.player.position(), 0);
    QCOMPARE(fake.output.format().sampleRate, rate);
    QCOMPARE(fake.output.format().channels, outputChannels);

    fake.player.play();
    int64_t pulled = 0;
    while (!fake.output.isFinished() && fake.output.readCount <= length) {
        QCOMPARE_LT(fake.player.position(), fake.player.length());
        pulled += fake.output.advance(fake.output.blockFrames);
    }
    QCOMPARE(fake.player.position(), fake.player.length());
    QCOMPARE(pulled, length);

    // The tone itself, not noise of the same peak: a sine's mean square is half its peak's. The
    // last channel carries the loudest tone.
    QCOMPARE_GE(fake.output.samples.size(), size_t(frames) * outputChannels);
    float loudest = 0;
    double squares = 0;
    for (int i = 0; i < frames; ++i) {
        const float sample = fake.output.samples[size_t(i) * outputChannels + outputChannels - 1];
        loudest = std::max(loudest, std::abs(sample));
        squares += double(sample) * sample;
    }
    QCOMPARE_LE(std::abs(loudest - peak), tolerance);
    QCOMPARE_LE(std::abs(std::sqrt(squares / frames) - peak / std::sqrt(2.0)), tolerance);
}

void tst_VoicePlayerSound::emptySoundIsAtItsEndAtOnce()
{
    const QString file = path(QStringLiteral("silence.wav"));
    QVERIFY(wavewriter::writeTone(file, 0));

    FakePlayer fake;
    fake.player.setFileName(file);
    fake.player.open();
    QCOMPARE(fake.player.length(), 0);
    QCOMPARE(fake.player.position(), 0);
    fake.player.play();
    QCOMPARE(fake.player.position(), fake.player.length());
}

void tst_VoicePlayerSound::soundEndsWhereTheDataEnds_data()
{
    QTest::addColumn<int>("written"); // frames of 16-bit mono
    QTest::addColumn<qint64>("claimedBytes"); // written into the header's data size, if >= 0
    QTest::addColumn<qint64>("fileBytes"); // the file cut (or extended with holes) to, if >= 0
    QTest::addColumn<bool>("cutAfterOpen");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("held");

    using voicefiles::headerBytes;
    // libsndfile believes the file's size over the header.
    QTest::newRow("header claims more") << 1000 << 1000000LL << -1LL << false << 1000 << 1000;
    QTest::newRow("claims far more") << 1000 << 0xFFFFFFF0LL << -1LL << false << 1000 << 1000;
    QTest::newRow("cut mid-sample") << 8000 << -1LL << headerBytes + 6001 << false << 3000 << 3000;
    QTest::newRow("header only") << 8000 << -1LL << headerBytes << false << 0 << 0;
    // The header's word holds: the holes after the voice are never read.
    QTest::newRow("8 GiB of holes after the voice")
        << 1000 << -1LL << voicefiles::hugeBytes << false << 1000 << 1000;
    // Only a player that streams from disk runs out early.
    QTest::newRow("file shrinks after Open")
        << 8000 << -1LL << headerBytes + 6000 << true << 8000 << 3000;
}

void tst_VoicePlayerSound::soundEndsWhereTheDataEnds()
{
    QFETCH(int, written);
    QFETCH(qint64, claimedBytes);
    QFETCH(qint64, fileBytes);
    QFETCH(bool, cutAfterOpen);
    QFETCH(int, length);
    QFETCH(int, held);

    const QString file = path(QStringLiteral("short.wav"));
    QVERIFY(wavewriter::writeTone(file, written));
    if (claimedBytes >= 0)
        QVERIFY(voicefiles::claimDataBytes(file, quint32(claimedBytes)));
    if (fileBytes >= 0 && !cutAfterOpen)
        QVERIFY(voicefiles::resizeTo(file, fileBytes));

    FakePlayer fake;
    fake.player.setFileName(file);
    QElapsedTimer clock;
    clock.start();
    fake.player.open();
    QCOMPARE_LT(clock.elapsed(), 1000);
    if (cutAfterOpen)
        QVERIFY(voicefiles::resizeTo(file, fileBytes));
    QCOMPARE(fake.player.length(), length);

    fake.player.play();
    const int64_t pulled = fake.output.advance(int64_t(10) * std::max(length, 1));
    QCOMPARE(pulled, held);
    QVERIFY(fake.output.isFinished());
    QCOMPARE(fake.player.position(), fake.player.length());
}

void tst_VoicePlayerSound::lostDeviceCountsAsFinished()
{
    FakePlayer fake;
    fake.player.setFileName(m_tone);
    fake.player.open();
    fake.player.play();
    fake.output.advance(1000);
    QCOMPARE_LT(fake.player.position(), fake.player.length());

    fake.output.loseDevice();
    QCOMPARE(fake.player.position(), fake.player.length());
}

void tst_VoicePlayerSound::openWhilePlayingClosesThePreviousSound()
{
    const QString other = path(QStringLiteral("other.wav"));
    QVERIFY(wavewriter::writeTone(other, 4000));

    FakePlayer fake;
    fake.player.setFileName(m_tone);
    fake.player.open();
    fake.player.play();
    fake.output.advance(1000);
    const int descriptors = openDescriptors();

    fake.player.setFileName(other);
    fake.player.open();
    QCOMPARE(fake.output.openCount, 2);
    QVERIFY(!fake.output.isStarted());
    QCOMPARE(fake.player.position(), 0);
    QCOMPARE(fake.player.length(), 4000);
    // The first file was closed as the second was opened.
    QCOMPARE(openDescriptors(), descriptors);
}

void tst_VoicePlayerSound::memoryStaysBoundedWhateverTheFileSize()
{
    // 4 s of six channels at 48 kHz: 4.6 MB once decoded to float.
    const QString file = path(QStringLiteral("long.wav"));
    constexpr int frames = 4 * 48000;
    QVERIFY(wavewriter::writeTone(file, frames, 48000, 6));

    FakePlayer fake;
    fake.output.blockFrames = 4096;
    allocatedBytes = 0;
    countAllocations = true;
    fake.player.setFileName(file);
    fake.player.open();
    fake.player.play();
    const int64_t pulled = fake.output.advance(int64_t(2) * frames);
    countAllocations = false;

    QCOMPARE(pulled, frames);
    QCOMPARE(fake.player.position(), fake.player.length());
    qInfo("Open and play of a %d-frame six-channel file allocated %zu bytes", frames,
          allocatedBytes);
    QCOMPARE_LT(allocatedBytes, size_t(64 * 1024));
}

void tst_VoicePlayerSound::hugeFileIsStreamedNotReadWhole()
{
    // A header that promises 4 GiB of sound, in a sparse file of 8 GiB.
    const QString file = path(QStringLiteral("huge.wav"));
    QVERIFY(voicefiles::make(QStringLiteral("8 GiB sparse"), file));

    FakePlayer fake;
    const qint64 readBefore = bytesRead();
    QVERIFY(readBefore >= 0);
    QElapsedTimer clock;
    clock.start();
    allocatedBytes = 0;
    countAllocations = true;
    fake.player.setFileName(file);
    fake.player.open();
    fake.player.play();
    const int64_t pulled = fake.output.advance(std::chrono::seconds(10));
    countAllocations = false;
    const qint64 read = bytesRead() - readBefore;
    const qint64 elapsed = clock.elapsed();
    qInfo("Opening a %lld-frame file and playing 10 s of it took %lld ms, read %lld bytes and "
          "allocated %zu",
          qint64(fake.player.length()), elapsed, read, allocatedBytes);

    QCOMPARE(fake.player.length(), 0xFFFFFFFFLL / 2);
    QCOMPARE(pulled, int64_t(10) * voicefiles::toneRate);
    QCOMPARE(fake.player.position(), pulled);
    QCOMPARE_LT(elapsed, 1000);
    QCOMPARE_LT(allocatedBytes, size_t(64 * 1024));
    // What was played and a little more: 16-bit mono, read ahead by no more than 64 KiB.
    QCOMPARE_LT(read, 2 * pulled + qint64(64 * 1024));

    clock.restart();
    fake.player.close();
    QCOMPARE_LT(clock.elapsed(), 1000);
    QVERIFY(!fake.player.isOpen());
}

LEPETAIKA_TEST_MAIN(tst_VoicePlayerSound)
#include "tst_voiceplayer_sound.moc"
