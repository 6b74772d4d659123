// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeaudiooutput.h"
#include "testmain.h"
#include "wavewriter.h"

#include "platform/audiooutput.h"
#include "platform/mediaplayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <new>

// What the test thread allocates while `countAllocations` is set: the player must stream.
namespace {
// Thread-local, so the flag and the sum below belong to the thread that sets the flag; what other
// threads allocate at the same time is neither counted nor a data race.
thread_local bool countAllocations = false;
// A running sum of the sizes asked for. Freeing takes nothing off it, so it measures total
// traffic, not peak use: a buffer allocated and freed for each block would count once per block.
thread_local size_t allocatedBytes = 0;
} // namespace

// Replaces the global allocator for the whole test program. The standard array and nothrow forms
// forward here by default, so they are counted too; direct calls of malloc are not.
void *operator new(size_t size)
{
    if (countAllocations)
        allocatedBytes += size;
    // malloc(0) may return null, which would be taken here for exhausted memory, while operator
    // new has to return a non-null pointer even for size 0.
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// Must be replaced along with operator new: the memory comes from malloc and has to go back
// through free.
void operator delete(void *memory) noexcept
{
    std::free(memory);
}

// The compiler may call this sized form instead of the plain one. free needs no size, so it is
// ignored.
void operator delete(void *memory, size_t) noexcept
{
    std::free(memory);
}

namespace {

// A player on a fake output that the test keeps a handle on.
struct FakePlayer
{
    // The order of these members matters, as they are initialised from top to bottom. `output` has
    // to be bound before `player` takes the pointer over; after construction `owned` is null, and
    // `output` refers to an object that now belongs to the player.
    std::unique_ptr<FakeAudioOutput> owned = std::make_unique<FakeAudioOutput>();
    FakeAudioOutput &output = *owned;
    TMediaPlayer player {std::move(owned)};
};

// Counts the entries of /proc/self/fd. QDir::System keeps the links that lead to no ordinary file,
// such as pipes and sockets. Listing the directory itself needs a descriptor, so compare two
// results rather than rely on one number.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// Both values go into one arg() call, which replaces the markers in a single pass, so a "%2"
// inside a path would stay as it is.
QString openError(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot open sound file \"%1\": %2").arg(path, reason);
}

} // namespace

class TestMediaPlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void toneIsHeardAndItsEndIsReportedOnTime();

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

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_tone; // 8608 frames at 22050 Hz, as long as a voice
};

// Qt Test runs this before the other tests and skips them if it fails, so they may rely on the
// directory and on m_tone being there.
void TestMediaPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tone = path(QStringLiteral("tone.wav"));
    QVERIFY(wavewriter::writeTone(m_tone, 8608));
}

// Against the private server of the "soundserver" fixture; its null sink's monitor records
// what really came out.
void TestMediaPlayer::toneIsHeardAndItsEndIsReportedOnTime()
{
    constexpr int rate = 22050;
    constexpr int toneMs = 300;
    const QString file = path(QStringLiteral("tone300.wav"));
    QVERIFY(wavewriter::writeTone(file, rate * toneMs / 1000, rate));

    QProcess recorder;
    // One channel of 16-bit samples at the tone's own rate: one recorded sample matches one frame
    // of the tone and takes two bytes. The low latency makes parec deliver small pieces, which
    // keeps the arrival times below fine-grained.
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("--device=lepetaika.monitor"), QStringLiteral("--raw"),
                    QStringLiteral("--format=s16le"), QStringLiteral("--rate=22050"),
                    QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
    QVERIFY2(recorder.waitForStarted(), qPrintable(recorder.errorString()));
    // The monitor hands out silence as soon as it records: the recording has begun.
    QVERIFY2(recorder.waitForReadyRead(5000), recorder.readAllStandardError().constData());

    TMediaPlayer player(makeSystemAudioOutput());
    player.setFileName(file);
    player.Open();
    QCOMPARE(player.Length(), rate * toneMs / 1000);
    QCOMPARE_LT(player.Position(), player.Length());

    // The silence recorded so far is kept, so that sample indices and the totals in `arrivals`
    // count from the same start.
    QByteArray recording = recorder.readAllStandardOutput();
    // When each part of the recording had arrived: a sample was heard no later than that.
    QList<std::pair<qsizetype, qint64>> arrivals;
    QElapsedTimer sincePlay;
    // Started before Play(), so the time that Play() itself takes is part of the measurement.
    sincePlay.start();
    player.Play();
    QCOMPARE_LT(player.Position(), player.Length());

    int64_t position = 0;
    // Position equal to Length is the player's sign of the end. The 3 s limit keeps a player that
    // never gets there from hanging the test; the comparison after the loop then fails.
    while (player.Position() != player.Length() && sincePlay.elapsed() < 3000) {
        QCOMPARE_GE(player.Position(), position);
        position = player.Position();
        // Waits in the event loop, so QProcess can take in the recorder's output meanwhile.
        QTest::qWait(5);
        recording += recorder.readAllStandardOutput();
        arrivals.append({recording.size() / 2, sincePlay.elapsed()});
    }
    const qint64 endMs = sincePlay.elapsed();
    qInfo("A %d ms tone: Position reached Length %lld ms after Play", toneMs, endMs);
    QCOMPARE(player.Position(), player.Length());
    // The end may not be reported before the tone could have been played in full, nor more than 60
    // ms late: 300 to 360 ms after Play.
    QCOMPARE_GE(endMs, toneMs);
    QCOMPARE_LE(endMs, toneMs + 60);

    // Gives the last of the tone time to pass through the monitor and parec before the recorder is
    // stopped.
    QTest::qWait(200);
    recording += recorder.readAllStandardOutput();
    recorder.terminate();
    recorder.waitForFinished();

    const auto *samples = reinterpret_cast<const int16_t *>(recording.constData());
    const qsizetype count = recording.size() / 2;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < count; ++i) {
        // 3000 is about 9% of the 16-bit range. Samples inside the tone fall below it at each zero
        // crossing, so only the first and last loud samples are kept, not a count of loud ones.
        if (std::abs(samples[i]) > 3000) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    QVERIFY2(first >= 0, "the null sink's monitor recorded only silence");
    // Both ends are included, hence the + 1: 6615 samples at 22050 Hz make 300 ms.
    const double heardMs = double(last - first + 1) * 1000 / rate;
    const auto onset = std::find_if(arrivals.cbegin(), arrivals.cend(),
                                    [first](const auto &arrival) { return arrival.first > first; });
    qInfo("Heard %.0f ms of tone, recorded by %lld ms after Play", heardMs,
          onset != arrivals.cend() ? onset->second : -1);
    // A cut-off start or end makes the span shorter, a gap in the middle makes it longer; either
    // may come to 20 ms at most.
    QCOMPARE_LE(std::abs(heardMs - toneMs), 20.0);
}

void TestMediaPlayer::badFileFailsAtOnceAndLeavesNothingOpen_data()
{
    QTest::addColumn<QString>("name");
    // The part of the message after the file's name; openError() builds the rest.
    QTest::addColumn<QString>("reason");
    // When not empty, the fake output refuses to open with this text. That row uses the intact
    // tone, so the device is the only thing to fail.
    QTest::addColumn<QString>("deviceError");

    const QString formatError = QStringLiteral("Format not recognised");
    QTest::newRow("missing") << "missing.wav" << qt_error_string(ENOENT) << QString();
    QTest::newRow("empty") << "empty.wav" << formatError << QString();
    QTest::newRow("text") << "text.wav" << formatError << QString();
    QTest::newRow("directory") << "directory.wav" << qt_error_string(EISDIR) << QString();
    // Opening a FIFO without a writer would block a plain open() and libsndfile for ever.
    QTest::newRow("fifo") << "fifo.wav"
                          << "not a regular file" << QString();
    QTest::newRow("symlink loop") << "loop.wav" << qt_error_string(ELOOP) << QString();
    const QString alsa
        = QStringLiteral("ALSA: Couldn't open audio device: No such file or directory");
    QTest::newRow("no device") << "tone.wav"
                               << "no audio device (" + alsa + ")" << alsa;
}

// Each bad file is opened while a good sound is playing, so a failed Open() must also have let go
// of the sound before it.
void TestMediaPlayer::badFileFailsAtOnceAndLeavesNothingOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(QString, deviceError);

    const QString file = path(name);
    if (name == u"empty.wav")
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    if (name == u"text.wav") {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Not a sound at all.\n");
    }
    if (name == u"directory.wav")
        QVERIFY(QDir().mkpath(file));
    if (name == u"fifo.wav")
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    // A link that points to itself, which the system reports as ELOOP when it is followed.
    if (name == u"loop.wav")
        QVERIFY(QFile::link(file, file));

    // Taken before the first sound is opened: the count at the end matches only if both that file
    // and the bad one are closed.
    const int descriptorsBefore = openDescriptors();
    FakePlayer fake;
    fake.player.setFileName(m_tone);
    fake.player.Open();
    fake.player.Play();
    fake.output.advance(1000);

    // Set only now, as the first Open() above has to succeed.
    if (!deviceError.isEmpty())
        fake.output.openError = deviceError;
    fake.player.setFileName(file);
    QString message;
    QElapsedTimer clock;
    clock.start();
    try {
        fake.player.Open();
        QFAIL("Open() did not throw");
    } catch (const EMCIDeviceError &error) {
        message = QString::fromUtf8(error.what());
    }
    QCOMPARE_LT(clock.elapsed(), 1000);

    QCOMPARE(message, openError(file, reason));
    QVERIFY(!fake.player.isOpen());
    QVERIFY(!fake.output.isOpen());
    // After a failed Open() Position() still answers, with 0, whereas Length() throws.
    QCOMPARE(fake.player.Position(), 0);
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, fake.player.Length());
    QCOMPARE(openDescriptors(), descriptorsBefore);
}

void TestMediaPlayer::playFailureNamesTheFile()
{
    FakePlayer fake;
    fake.player.setFileName(m_tone);
    try {
        fake.player.Play();
        QFAIL("Play() with nothing open did not throw");
    } catch (const EMCIDeviceError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Cannot play sound file \"%1\": it is not open").arg(m_tone));
    }

    // The file and the device open well here; the error set next makes only the start of playback
    // fail.
    fake.player.Open();
    fake.output.startError = QStringLiteral("Connection refused");
    try {
        fake.player.Play();
        QFAIL("Play() did not throw");
    } catch (const EMCIDeviceError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Cannot play sound file \"%1\": Connection refused").arg(m_tone));
    }
}

void TestMediaPlayer::positionStaysBelowLengthUntilAllIsPlayed_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // Mono and stereo reach the output as they are; six channels are mixed down to one.
    QTest::addColumn<int>("outputChannels");
    QTest::addColumn<double>("peak");

    QTest::newRow("mono") << 8608 << 22050 << 1 << 1 << 0.5;
    // All of it in whole blocks: the output learns of the end only when it asks for more.
    QTest::newRow("mono, whole blocks") << 14 * 512 << 22050 << 1 << 1 << 0.5;
    QTest::newRow("stereo") << 14700 << 44100 << 2 << 2 << 0.5;
    // Each channel carries the tone at (c + 1) / 6: their average peaks at 0.5 * 21 / 36.
    QTest::newRow("six channels mixed down") << 16000 << 48000 << 6 << 1 << 0.5 * 21 / 36;
}

void TestMediaPlayer::positionStaysBelowLengthUntilAllIsPlayed()
{
    QFETCH(int, frames);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, outputChannels);
    QFETCH(double, peak);

    const QString file = path(QStringLiteral("tone%1.wav").arg(QTest::currentDataTag()));
    QVERIFY(wavewriter::writeTone(file, frames, rate, channels));

    FakePlayer fake;
    fake.output.keepSamples = true;
    fake.player.setFileName(file);
    fake.player.Open();
    QCOMPARE(fake.player.Length(), frames);
    QCOMPARE(fake.player.Position(), 0);
    QCOMPARE(fake.output.format().sampleRate, rate);
    QCOMPARE(fake.output.format().channels, outputChannels);

    fake.player.Play();
    int64_t pulled = 0;
    // The bound on reads ends the loop if the output never finishes; even at one frame a read,
    // `frames` reads would be enough to fetch the sound.
    while (!fake.output.isFinished() && fake.output.readCount <= frames) {
        // Checked before every block, so also when the last frame has been handed over but the
        // output has not yet learned that nothing follows.
        QCOMPARE_LT(fake.player.Position(), fake.player.Length());
        pulled += fake.output.advance(fake.output.blockFrames);
    }
    QCOMPARE(fake.player.Position(), fake.player.Length());
    // Nothing was dropped or handed over twice.
    QCOMPARE(pulled, frames);

    float loudest = 0;
    for (float sample : fake.output.samples)
        loudest = std::max(loudest, std::abs(sample));
    QCOMPARE_LE(std::abs(loudest - peak), 0.01);
}

void TestMediaPlayer::emptySoundIsAtItsEndAtOnce()
{
    const QString file = path(QStringLiteral("silence.wav"));
    QVERIFY(wavewriter::writeTone(file, 0));

    FakePlayer fake;
    fake.player.setFileName(file);
    fake.player.Open();
    QCOMPARE(fake.player.Length(), 0);
    QCOMPARE(fake.player.Position(), 0);
    fake.player.Play();
    QCOMPARE(fake.player.Position(), fake.player.Length());
}

void TestMediaPlayer::soundEndsWhereTheDataEnds_data()
{
    QTest::addColumn<bool>("headerClaimsMore");
    // Chooses how file and header come to disagree: true raises the size in the header before
    // Open(), false cuts the file after it.
    QTest::addColumn<int>("length");
    // `length` is what Length() must report, `held` the number of frames that can really be read.
    QTest::addColumn<int>("held");

    // libsndfile believes the file's size over the header.
    QTest::newRow("header claims more") << true << 1000 << 1000;
    // Only a player that streams from disk runs out early.
    QTest::newRow("file shrinks after Open") << false << 8000 << 3000;
}

void TestMediaPlayer::soundEndsWhereTheDataEnds()
{
    QFETCH(bool, headerClaimsMore);
    QFETCH(int, length);
    QFETCH(int, held);

    // The sample data starts after these bytes, and the last four of them, from offset 40, hold
    // the size of the data.
    constexpr int headerBytes = 44;
    const QString file = path(QStringLiteral("short.wav"));
    QVERIFY(wavewriter::writeTone(file, headerClaimsMore ? held : length));
    QFile wav(file);
    QVERIFY(wav.open(QIODevice::ReadWrite));
    if (headerClaimsMore) {
        const quint32 claimed = 1000000;
        QVERIFY(wav.seek(headerBytes - 4));
        QCOMPARE(wav.write(reinterpret_cast<const char *>(&claimed), 4), 4);
        // Flushes the new size to disk before the player reads the file. In the other row the file
        // stays open for the resize below.
        wav.close();
    }

    FakePlayer fake;
    fake.player.setFileName(file);
    fake.player.Open();
    // Leaves 44 + 3000 * 2 = 6044 bytes, that is 3000 of the 8000 frames. Length() keeps the value
    // from Open(), and Position() must reach it all the same.
    if (!headerClaimsMore)
        QVERIFY(wav.resize(headerBytes + held * 2));
    QCOMPARE(fake.player.Length(), length);

    fake.player.Play();
    // Asks for far more than there is, so the player is sure to meet the end of the data.
    const int64_t pulled = fake.output.advance(10 * length);
    QCOMPARE(pulled, held);
    QVERIFY(fake.output.isFinished());
    QCOMPARE(fake.player.Position(), fake.player.Length());
}

void TestMediaPlayer::lostDeviceCountsAsFinished()
{
    FakePlayer fake;
    fake.player.setFileName(m_tone);
    fake.player.Open();
    fake.player.Play();
    fake.output.advance(1000);
    QCOMPARE_LT(fake.player.Position(), fake.player.Length());

    // Only 1000 of 8608 frames were played. Position() jumps to Length(), so a caller that waits
    // for the two to be equal does not wait for ever.
    fake.output.loseDevice();
    QCOMPARE(fake.player.Position(), fake.player.Length());
}

void TestMediaPlayer::openWhilePlayingClosesThePreviousSound()
{
    const QString other = path(QStringLiteral("other.wav"));
    QVERIFY(wavewriter::writeTone(other, 4000));

    FakePlayer fake;
    fake.player.setFileName(m_tone);
    fake.player.Open();
    fake.player.Play();
    fake.output.advance(1000);
    // Counted with the first sound open, unlike in the bad file test: one file open now, one open
    // after the switch.
    const int descriptors = openDescriptors();

    fake.player.setFileName(other);
    fake.player.Open();
    QCOMPARE(fake.output.openCount, 2);
    // Open() leaves the new sound stopped at 0, even though the previous one was playing.
    QVERIFY(!fake.output.isStarted());
    QCOMPARE(fake.player.Position(), 0);
    QCOMPARE(fake.player.Length(), 4000);
    // The first file was closed as the second was opened.
    QCOMPARE(openDescriptors(), descriptors);
}

void TestMediaPlayer::memoryStaysBoundedWhateverTheFileSize()
{
    // 4 s of six channels at 48 kHz: 4.6 MB once decoded to float.
    const QString file = path(QStringLiteral("long.wav"));
    constexpr int frames = 4 * 48000;
    QVERIFY(wavewriter::writeTone(file, frames, 48000, 6));

    FakePlayer fake;
    fake.output.blockFrames = 4096;
    // Reset and switched on after the file is written and the fake is built, so that neither is
    // counted.
    allocatedBytes = 0;
    countAllocations = true;
    fake.player.setFileName(file);
    fake.player.Open();
    fake.player.Play();
    const int64_t pulled = fake.output.advance(2 * frames);
    // Off before the checks, whose own allocations are no concern of the player.
    countAllocations = false;

    QCOMPARE(pulled, frames);
    QCOMPARE(fake.player.Position(), fake.player.Length());
    qInfo("Open and play of a %d-frame six-channel file allocated %zu bytes", frames,
          allocatedBytes);
    // The sum over the whole run has to stay below 65536 bytes. Even a single block of 4096 frames
    // decoded to six float channels would take 98304.
    QCOMPARE_LT(allocatedBytes, size_t(64 * 1024));
}

LEPETAIKA_TEST_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
