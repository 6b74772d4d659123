// SPDX-License-Identifier: GPL-3.0-or-later
// The voice player on a fake output: what it reads of each kind of file, what it says when it
// cannot, and the signals that tell a voice's course.
#include "fakeaudiooutput.h"
#include "testmain.h"
#include "voicefiles.h"
#include "wavewriter.h"

#include "sound/voiceplayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>

// What the test thread allocates while `countAllocations` is set: a file refused for its size
// must not be read first.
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

// A player on a fake output that the test keeps a handle on, and spies on its signals.
struct FakePlayer
{
    std::unique_ptr<FakeAudioOutput> owned = std::make_unique<FakeAudioOutput>();
    FakeAudioOutput &output = *owned;
    VoicePlayer player {std::move(owned)};
    QSignalSpy heard {&player, &VoicePlayer::heard};
    QSignalSpy finished {&player, &VoicePlayer::finished};
    QSignalSpy failed {&player, &VoicePlayer::failed};

    // Lets `frames` of device time pass, and what the output told arrive.
    int64_t advance(int64_t frames)
    {
        const int64_t played = output.advance(frames);
        QCoreApplication::processEvents();
        return played;
    }
    QString lastFailure() const
    {
        return failed.isEmpty() ? QString() : failed.last().at(0).toString();
    }
};

int openDescriptors()
{
#ifdef Q_OS_LINUX
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
#else
    return 0;
#endif
}

QString failureText(const char *what, const QString &path, const QString &reason)
{
    return QStringLiteral("%1 \"%2\": %3")
        .arg(QLatin1String(what), QDir::toNativeSeparators(path), reason);
}

} // namespace

class tst_VoicePlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void badFileIsReportedAtOnceAndNothingStaysOpen_data();
    void badFileIsReportedAtOnceAndNothingStaysOpen();
    void voiceAsLongAsTheLimitPlaysOneFrameMoreIsRefused_data();
    void voiceAsLongAsTheLimitPlaysOneFrameMoreIsRefused();
    void startFailureNamesTheFile();

    void everyEncodingIsPlayedWhole_data();
    void everyEncodingIsPlayedWhole();
    void emptyVoiceFinishesAsItStarts();
    void voiceEndsWhereTheDataEnds_data();
    void voiceEndsWhereTheDataEnds();

    void voiceIsHeardOnceThenFinishes();
    void failureAfterTheOpenSaysTheVoiceWasNotOpened_data();
    void failureAfterTheOpenSaysTheVoiceWasNotOpened();
    void playWhilePlayingStopsTheVoiceBefore();
    void nothingIsToldOfAStoppedVoice();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_tone; // 8608 frames at 22050 Hz, as long as a voice
};

void tst_VoicePlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tone = path(QStringLiteral("tone.wav"));
    QVERIFY(wavewriter::writeTone(m_tone, 8608));
}

void tst_VoicePlayer::badFileIsReportedAtOnceAndNothingStaysOpen_data()
{
    QTest::addColumn<QString>("kind"); // of voicefiles::make, or empty for a good tone
    QTest::addColumn<QString>("reason");
    // For a good tone: what the output's open() gives (AudioError::Kind, -1 for nothing), with
    // the sound system's words.
    QTest::addColumn<int>("deviceError");
    QTest::addColumn<QString>("systemText");
    constexpr int none = -1;

    const QString formatError = QStringLiteral("Format not recognised");
    // The system's words where the system has them: the C library's in English; Windows' own
    // vary with its version, but a folder the game names itself.
#ifdef Q_OS_UNIX
    QTest::newRow("missing") << "missing" << qt_error_string(ENOENT) << none << QString();
    QTest::newRow("directory") << "directory" << qt_error_string(EISDIR) << none << QString();
    QTest::newRow("symlink loop") << "symlink loop" << qt_error_string(ELOOP) << none << QString();
    QTest::newRow("fifo") << "fifo"
                          << "not a regular file" << none << QString();
#else
    QTest::newRow("directory") << "directory"
                               << "it is a folder" << none << QString();
#endif
    QTest::newRow("empty") << "empty" << formatError << none << QString();
    QTest::newRow("header cut short")
        << "header cut short"
        << "Error in WAV/W64/RF64 file. Malformed 'fmt ' chunk" << none << QString();
    QTest::newRow("not a wave file") << "not a wave file" << formatError << none << QString();
    // Not read whole on the way to finding no header.
    QTest::newRow("8 GiB of nothing") << "8 GiB of nothing" << formatError << none << QString();
    // Not a voice at these rates, and on the real output one at 1 Hz would hold the game up for
    // minutes once it came to close the device.
    QTest::newRow("rate field 1 Hz") << "rate field 1 Hz"
                                     << "unsupported sample rate 1 Hz" << none << QString();
    QTest::newRow("768 kHz") << "768 kHz"
                             << "unsupported sample rate 768000 Hz" << none << QString();
    // A header that promises 4 GiB of sound is refused before any of it is read.
    QTest::newRow("8 GiB sparse") << "8 GiB sparse"
                                  << "97391 seconds long, too long for a voice" << none
                                  << QString();
    // The output's failure in its words, the sound system's without their full stop; a sound
    // system with nothing to say has no device.
    QTest::newRow("no device") << QString() << "no audio output device"
                               << int(AudioError::Kind::NoDevice) << QString();
    QTest::newRow("system's words") << QString() << "Connection refused"
                                    << int(AudioError::Kind::SystemError) << "Connection refused.";
    QTest::newRow("no words") << QString() << "no audio output device"
                              << int(AudioError::Kind::SystemError) << "";
}

void tst_VoicePlayer::badFileIsReportedAtOnceAndNothingStaysOpen()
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
    fake.player.setSource(m_tone);
    fake.player.play();
    fake.advance(1000);
    QVERIFY(fake.player.isPlaying());

    if (deviceError >= 0)
        fake.output.openError = AudioError(AudioError::Kind(deviceError), systemText);
    fake.player.setSource(file);
    QSignalSpy playing(&fake.player, &VoicePlayer::playingChanged);
    QElapsedTimer clock;
    clock.start();
    allocatedBytes = 0;
    countAllocations = true;
    fake.player.play();
    countAllocations = false;
    QCOMPARE_LT(clock.elapsed(), 1000);
    QCOMPARE_LT(allocatedBytes, size_t(64 * 1024));

    QCOMPARE(fake.failed.size(), 1); // told before play() returned
    QCOMPARE(fake.lastFailure(), failureText("Cannot open sound file", file, reason));
    QVERIFY(!fake.player.isPlaying());
    QCOMPARE(playing.size(), 1); // the voice before stopped; this one never played
    QVERIFY(!fake.output.isOpen());
    QCOMPARE(openDescriptors(), descriptorsBefore);
    QCOMPARE(fake.player.playedFrames(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(fake.failed.size(), 1);
    QCOMPARE(fake.finished.size(), 0);
}

void tst_VoicePlayer::voiceAsLongAsTheLimitPlaysOneFrameMoreIsRefused_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("extraFrames");
    QTest::newRow("at the limit, 1000 Hz") << 1000 << 0;
    QTest::newRow("one frame more, 1000 Hz") << 1000 << 1;
    QTest::newRow("at the limit, 48 kHz") << 48000 << 0;
    QTest::newRow("one frame more, 48 kHz") << 48000 << 1;
}

void tst_VoicePlayer::voiceAsLongAsTheLimitPlaysOneFrameMoreIsRefused()
{
    QFETCH(int, rate);
    QFETCH(int, extraFrames);
    const QString file = path(QStringLiteral("limit.wav"));
    const int64_t frames = int64_t(rate) * VoicePlayer::maxDuration.count() + extraFrames;
    QVERIFY(wavewriter::writeTone(file, frames, rate));

    FakePlayer fake;
    fake.player.setSource(file);
    fake.player.play();
    if (extraFrames > 0) {
        QCOMPARE(fake.lastFailure(),
                 failureText("Cannot open sound file", file,
                             QStringLiteral("10 seconds long, too long for a voice")));
        QCOMPARE(fake.output.openCount, 0);
        return;
    }
    QCOMPARE(fake.failed.size(), 0);
    QCOMPARE(fake.advance(2 * frames), frames);
    QCOMPARE(fake.finished.size(), 1);
}

void tst_VoicePlayer::startFailureNamesTheFile()
{
    FakePlayer fake;
    fake.player.setSource(m_tone);
    fake.output.startError
        = AudioError(AudioError::Kind::SystemError, QStringLiteral("Connection refused"));
    fake.player.play();
    QCOMPARE(fake.lastFailure(),
             failureText("Cannot play sound file", m_tone, QStringLiteral("Connection refused")));
    QVERIFY(!fake.player.isPlaying());
    QVERIFY(!fake.output.isOpen()); // the device is not held for a voice that does not play
}

void tst_VoicePlayer::everyEncodingIsPlayedWhole_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("outputChannels");
    QTest::addColumn<double>("peak");
    // How far the decoded level may stray from the tone's: lossy encodings round it.
    QTest::addColumn<double>("tolerance");
    // ADPCM fills its last block with silence: the sound may exceed the frames written by less
    // than one block (1017 frames for mono IMA, 2036 for stereo MS at this rate).
    QTest::addColumn<int>("blockFrames");

    const int pcm16 = SF_FORMAT_PCM_16;
    QTest::newRow("mono") << 8608 << 22050 << 1 << pcm16 << 1 << 0.5 << 0.01 << 1;
    // All of it in whole blocks of the player's reading and of the device's.
    QTest::newRow("mono, whole blocks") << 4 * 4096 << 22050 << 1 << pcm16 << 1 << 0.5 << 0.01 << 1;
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

void tst_VoicePlayer::everyEncodingIsPlayedWhole()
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
    fake.player.setSource(file);
    fake.player.play();
    QCOMPARE(fake.output.format().sampleRate, rate);
    QCOMPARE(fake.output.format().channels, outputChannels);
    int64_t played = 0;
    while (fake.finished.isEmpty() && played <= int64_t(frames) + blockFrames) {
        QVERIFY(fake.player.isPlaying());
        played += fake.advance(fake.output.blockFrames);
    }
    QCOMPARE(fake.finished.size(), 1);
    QVERIFY(!fake.player.isPlaying());
    QCOMPARE_GE(played, frames);
    QCOMPARE_LT(played, frames + blockFrames);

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

// Nothing to wait for: the next letter may come on the tick that voiced this one.
void tst_VoicePlayer::emptyVoiceFinishesAsItStarts()
{
    const QString file = path(QStringLiteral("silence.wav"));
    QVERIFY(wavewriter::writeTone(file, 0));

    FakePlayer fake;
    fake.player.setSource(file);
    fake.player.play();
    QCOMPARE(fake.finished.size(), 1);
    QCOMPARE(fake.failed.size(), 0);
    QCOMPARE(fake.heard.size(), 0); // nothing reached the speakers
    QVERIFY(!fake.player.isPlaying());
    QCOMPARE(fake.output.openCount, 0);
}

void tst_VoicePlayer::voiceEndsWhereTheDataEnds_data()
{
    QTest::addColumn<int>("written"); // frames of 16-bit mono
    QTest::addColumn<qint64>("claimedBytes"); // written into the header's data size, if >= 0
    QTest::addColumn<qint64>("fileBytes"); // the file cut (or extended with holes) to, if >= 0
    QTest::addColumn<bool>("cutWhilePlaying");
    QTest::addColumn<int>("held");

    using voicefiles::headerBytes;
    // libsndfile believes the file's size over the header.
    QTest::newRow("header claims more") << 1000 << 1000000LL << -1LL << false << 1000;
    QTest::newRow("claims far more") << 1000 << 0xFFFFFFF0LL << -1LL << false << 1000;
    QTest::newRow("cut mid-sample") << 8000 << -1LL << headerBytes + 6001 << false << 3000;
    // The header's word holds: the holes after the voice are never read.
    QTest::newRow("8 GiB of holes after the voice")
        << 1000 << -1LL << voicefiles::hugeBytes << false << 1000;
    // Read whole as it starts: what happens to the file afterwards is not heard.
    QTest::newRow("file cut while it plays") << 8000 << -1LL << headerBytes + 6000 << true << 8000;
}

void tst_VoicePlayer::voiceEndsWhereTheDataEnds()
{
    QFETCH(int, written);
    QFETCH(qint64, claimedBytes);
    QFETCH(qint64, fileBytes);
    QFETCH(bool, cutWhilePlaying);
    QFETCH(int, held);

    const QString file = path(QStringLiteral("short.wav"));
    QVERIFY(wavewriter::writeTone(file, written));
    if (claimedBytes >= 0)
        QVERIFY(voicefiles::claimDataBytes(file, quint32(claimedBytes)));
    if (fileBytes >= 0 && !cutWhilePlaying)
        QVERIFY(voicefiles::resizeTo(file, fileBytes));

    FakePlayer fake;
    fake.player.setSource(file);
    QElapsedTimer clock;
    clock.start();
    fake.player.play();
    QCOMPARE_LT(clock.elapsed(), 1000);
    if (cutWhilePlaying) {
        fake.advance(100);
        QVERIFY(voicefiles::resizeTo(file, fileBytes));
    }
    fake.advance(int64_t(10) * written);
    QCOMPARE(fake.output.playedFrames(), held);
    QCOMPARE(fake.finished.size(), 1);
    QCOMPARE(fake.failed.size(), 0);
}

void tst_VoicePlayer::voiceIsHeardOnceThenFinishes()
{
    FakePlayer fake;
    QSignalSpy playing(&fake.player, &VoicePlayer::playingChanged);
    fake.player.setSource(m_tone);
    fake.player.play();
    QVERIFY(fake.player.isPlaying());
    QCOMPARE(playing.size(), 1);
    QCOMPARE(fake.heard.size(), 0); // started is not heard
    QCoreApplication::processEvents();
    QCOMPARE(fake.heard.size(), 0);

    fake.advance(1000);
    QCOMPARE(fake.heard.size(), 1);
    fake.advance(1000);
    QCOMPARE(fake.heard.size(), 1); // once a voice
    QCOMPARE(fake.finished.size(), 0);
    fake.advance(10000);
    QCOMPARE(fake.finished.size(), 1);
    QVERIFY(!fake.player.isPlaying());
    QCOMPARE(playing.size(), 2);
    QCOMPARE(fake.failed.size(), 0);
}

void tst_VoicePlayer::failureAfterTheOpenSaysTheVoiceWasNotOpened_data()
{
    // How far the voice had got when the output told it failed, and what the player says.
    QTest::addColumn<int>("playedFirst");
    QTest::addColumn<QString>("what");
    // PipeWire takes a stream before it finds no device for it.
    QTest::newRow("before a frame was heard") << 0 << "Cannot open sound file";
    QTest::newRow("heard in part") << 1000 << "Cannot play sound file";
}

void tst_VoicePlayer::failureAfterTheOpenSaysTheVoiceWasNotOpened()
{
    QFETCH(int, playedFirst);
    QFETCH(QString, what);
    FakePlayer fake;
    fake.player.setSource(m_tone);
    fake.player.play();
    fake.advance(playedFirst);
    QCOMPARE(fake.failed.size(), 0);

    if (playedFirst > 0)
        fake.output.loseDevice(AudioError(AudioError::Kind::DeviceLost));
    else
        fake.output.failAfterOpen(AudioError(AudioError::Kind::NoDevice));
    QCOMPARE(fake.failed.size(), 0); // through the event loop, not within the output's call
    QVERIFY(fake.failed.wait(1000));
    QCOMPARE(fake.failed.size(), 1);
    QCOMPARE(fake.lastFailure(),
             failureText(qPrintable(what), m_tone,
                         playedFirst > 0 ? QStringLiteral("the audio device was lost")
                                         : QStringLiteral("no audio output device")));
    QCOMPARE(fake.heard.size(), playedFirst > 0 ? 1 : 0);
    QCOMPARE(fake.finished.size(), 0);
    QVERIFY(!fake.player.isPlaying());
    QVERIFY(!fake.output.isOpen());
}

void tst_VoicePlayer::playWhilePlayingStopsTheVoiceBefore()
{
    const QString other = path(QStringLiteral("other.wav"));
    QVERIFY(wavewriter::writeTone(other, 4000));

    FakePlayer fake;
    fake.player.setSource(m_tone);
    fake.player.play();
    fake.advance(1000);
    const int descriptors = openDescriptors();
    // The first voice's failure, told as the second starts, is not the second's.
    fake.output.failAfterOpen(AudioError(AudioError::Kind::NoDevice));

    fake.player.setSource(other);
    fake.player.play();
    QCOMPARE(fake.output.openCount, 2);
    QCOMPARE(fake.output.playedFrames(), 0);
    QCOMPARE(openDescriptors(), descriptors);
    QCoreApplication::processEvents();
    QCOMPARE(fake.failed.size(), 0);
    fake.advance(10000);
    QCOMPARE(fake.output.playedFrames(), 4000);
    QCOMPARE(fake.finished.size(), 1);
}

void tst_VoicePlayer::nothingIsToldOfAStoppedVoice()
{
    FakePlayer fake;
    QSignalSpy playing(&fake.player, &VoicePlayer::playingChanged);
    fake.player.setSource(m_tone);
    fake.player.play();
    fake.output.advance(100); // heard, but not yet told
    fake.player.stop();
    QVERIFY(!fake.player.isPlaying());
    QVERIFY(!fake.output.isOpen());
    fake.output.failAfterOpen(AudioError(AudioError::Kind::NoDevice));
    QCoreApplication::processEvents();
    QCOMPARE(fake.heard.size(), 0);
    QCOMPARE(fake.failed.size(), 0);
    QCOMPARE(fake.finished.size(), 0);
    QCOMPARE(playing.size(), 2);
    fake.player.stop(); // again: nothing to stop
    QCOMPARE(playing.size(), 2);
}

LEPETAIKA_TEST_MAIN(tst_VoicePlayer)
#include "tst_voiceplayer.moc"
