// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/audiooutput.h"
#include "sound/pulseaudio/pulseaudiooutput.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Lepetaika;

extern char **environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr AudioFormat format {22050, 1};

// A short voice: a tone of `frames`.
AudioBuffer tone(int64_t frames)
{
    AudioBuffer sound {format, {}};
    sound.samples.resize(frames);
    for (int64_t i = 0; i < frames; ++i)
        sound.samples[i] = 0.2F * float(std::sin(double(i) * 0.1));
    return sound;
}

// Runs tests/harness/sound-server COMMAND DIR without Qt (posix_spawn): it is called from a
// thread of the test's own, which ThreadSanitizer sees, and Qt's threads it would not. Its
// standard output goes to `output` if one is given. True if it succeeded.
bool soundServer(const char *command, const std::string &dir, std::string *output = nullptr)
{
    std::string script = LEPETAIKA_SOURCE_DIR "/tests/harness/sound-server";
    std::string commandText = command;
    std::string dirText = dir;
    char *argv[] = {script.data(), commandText.data(), dirText.data(), nullptr};
    int pipeEnds[2] = {-1, -1};
    if (output && pipe(pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(pipeEnds[1]);
        if (spawned == 0) {
            char buffer[512];
            ssize_t got = 0;
            while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
                output->append(buffer, size_t(got));
        }
        close(pipeEnds[0]);
    }
    if (spawned != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How the voices of a run went.
struct Outcome
{
    int heard = 0; // played to their end, or ended at once as the sink went mid-voice
    int failed = 0; // failed after open() had returned: before they were heard, or on the way
    int refused = 0; // open() failed: no sink now, or the server's answer not there yet
    int hanging = 0; // neither ended nor failed within a time no voice needs
    // Why they failed or were refused once the first had opened, in the game's words.
    QMap<QString, int> reasons;
};

// Takes the server's only sink away and gives it back every 100 ms or so (each command takes its
// own time), on a thread of its own, until it is destroyed.
class SinkGoesAndComes
{
public:
    explicit SinkGoesAndComes(const std::string &serverDir)
        : m_thread([this, serverDir](const std::stop_token &stop) {
              while (!stop.stop_requested()) {
                  std::this_thread::sleep_for(100ms);
                  if (!soundServer("unload-sink", serverDir)) {
                      m_failed = true;
                      return;
                  }
                  ++m_unloads;
                  std::this_thread::sleep_for(100ms);
                  if (!soundServer("load-sink", serverDir)) {
                      m_failed = true;
                      return;
                  }
              }
          })
    { }

    int unloads() const { return m_unloads; }
    bool failed() const { return m_failed; }

private:
    std::atomic<int> m_unloads = 0;
    std::atomic<bool> m_failed = false;
    std::jthread m_thread; // last: stopped and joined before the counts go
};

} // namespace

// The output's members against libpulse's thread, as the game drives the output from the GUI
// thread: voice after voice opened, started and closed while the server's only sink goes and
// comes back, which runs libpulse's callbacks at any moment. Built with ThreadSanitizer (with
// its own copy of the output, tests/CMakeLists.txt), a member touched outside the loop's lock is
// reported, and the report fails the run. It runs on PulseAudio and on PipeWire, whose server
// takes a stream first and fails it afterwards when it finds no sink for it: every voice that
// does not play is to say that there is no device, in the game's words for it, never in the
// server's. LEPETAIKA_LOCKING_VOICES sets how many voices (1000).
class tst_OutputLocking : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void voicesWhileTheSinkComesAndGoes();
    void soundLongerThanTheServersBufferPlaysToItsEnd();

private:
    QTemporaryDir m_dir;
    std::string m_serverDir;
};

void tst_OutputLocking::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_serverDir = m_dir.filePath(QStringLiteral("server")).toStdString();
    std::string env;
    QVERIFY(soundServer("env", m_serverDir, &env));
    for (const QByteArray &line : QByteArray::fromStdString(env).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            QCOMPARE(setenv(line.left(equals).constData(), line.mid(equals + 1).constData(), 1), 0);
    }
    QVERIFY(soundServer("start", m_serverDir));
}

void tst_OutputLocking::cleanupTestCase()
{
    soundServer("stop", m_serverDir);
}

void tst_OutputLocking::voicesWhileTheSinkComesAndGoes()
{
    const int voices = qEnvironmentVariableIntValue("LEPETAIKA_LOCKING_VOICES") > 0
        ? qEnvironmentVariableIntValue("LEPETAIKA_LOCKING_VOICES")
        : 1000;
    constexpr int64_t voiceFrames = format.sampleRate / 50; // 20 ms
    // Well past the output's own limits, after which it has ended or failed any voice.
    constexpr auto voiceLimit = 5s;
    // Within CTest's time limit, so that the counts are still told.
    constexpr auto runLimit = 220s;

    PulseAudioOutput output;
    Outcome outcome;
    bool failed = false, finished = false;
    QObject::connect(&output, &AudioOutput::failed, [&](const AudioError &error) {
        failed = true;
        ++outcome.reasons[error.text()];
    });
    QObject::connect(&output, &AudioOutput::finished, [&finished] { finished = true; });

    {
        const SinkGoesAndComes sink(m_serverDir);
        // A voice refused (no sink now) is tried again a moment later, as the game's next tick
        // would; the voices counted are those that open() took.
        const auto began = Clock::now();
        const auto giveUp = began + runLimit;
        int opened = 0;
        const AudioBuffer voice = tone(voiceFrames);
        while (opened < voices && !sink.failed() && Clock::now() < giveUp) {
            failed = finished = false;
            if (const auto refusal = output.open(voice)) {
                ++outcome.refused;
                if (opened > 0) // before, the connection may still be on its way
                    ++outcome.reasons[refusal->text()];
                std::this_thread::sleep_for(10ms);
                continue;
            }
            ++opened;
            QVERIFY(!output.start()); // what the server makes of it comes as a signal
            const auto deadline = Clock::now() + voiceLimit;
            while (!finished && !failed && Clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
                QCoreApplication::processEvents();
            }
            if (finished)
                ++outcome.heard;
            else if (failed)
                ++outcome.failed;
            else
                ++outcome.hanging;
            output.close();
        }
        const auto seconds = std::chrono::duration<double>(Clock::now() - began).count();
        QStringList reasons;
        for (auto reason = outcome.reasons.cbegin(); reason != outcome.reasons.cend(); ++reason)
            reasons << QStringLiteral("%1 × \"%2\"").arg(reason.value()).arg(reason.key());
        qInfo("%d voices opened in %.1f s, the sink unloaded %d times: %d heard, %d failed after "
              "opening, %d refused, %d hanging; why: %s",
              opened, seconds, sink.unloads(), outcome.heard, outcome.failed, outcome.refused,
              outcome.hanging, qPrintable(reasons.join(QStringLiteral(", "))));
        QVERIFY(!sink.failed());
        QCOMPARE(opened, voices);
        QCOMPARE(outcome.hanging, 0);
        // Both sides of the run came about: voices heard, and the sink gone under some of them.
        QCOMPARE_GT(outcome.heard, voices / 2);
        // PipeWire finds a sink missing under a voice only now and then (none in some runs of a
        // thousand): there every reason that does come is checked, but none is required.
        if (qEnvironmentVariable("LEPETAIKA_SOUND_SERVER") != u"pipewire")
            QCOMPARE_GT(outcome.refused + outcome.failed, 0);
        QCOMPARE_GT(sink.unloads(), 2);
        // A sink that goes is no device, however the server tells it.
        const QString noDevice = AudioError(AudioError::Kind::NoDevice).text();
        for (auto reason = outcome.reasons.cbegin(); reason != outcome.reasons.cend(); ++reason)
            QCOMPARE(reason.key(), noDevice);
    }
}

// The output hands the server at once as much of a sound as the stream's buffer holds (4 MiB
// by default), and the rest as the server asks for it: a sound of the highest rate, longer than
// that, still plays to its end.
void tst_OutputLocking::soundLongerThanTheServersBufferPlaysToItsEnd()
{
    constexpr AudioFormat highest {AudioFormat::maxSampleRate, AudioFormat::maxChannels};
    AudioBuffer sound {highest, {}};
    sound.samples.resize(qsizetype(highest.sampleRate) * highest.channels * 2); // 2 s, 6 MiB
    for (qsizetype i = 0; i < sound.samples.size(); ++i) {
        const qsizetype frame = i / highest.channels; // the same in both channels
        sound.samples[i] = 0.2F * float(std::sin(double(frame) * 0.01));
    }

    PulseAudioOutput output;
    bool heard = false, finished = false;
    std::optional<AudioError> failure;
    QObject::connect(&output, &AudioOutput::heard, [&heard] { heard = true; });
    QObject::connect(&output, &AudioOutput::finished, [&finished] { finished = true; });
    QObject::connect(&output, &AudioOutput::failed,
                     [&failure](const AudioError &error) { failure = error; });
    // The connection comes up first.
    QTRY_VERIFY_WITH_TIMEOUT(!output.open(sound), 5000);
    QVERIFY(!output.start());
    QTRY_VERIFY_WITH_TIMEOUT(finished || failure, 10000);
    QVERIFY2(!failure, failure ? qPrintable(failure->text()) : "");
    QVERIFY(heard);
    QCOMPARE(output.playedFrames(), sound.frameCount());
}

// QtTest runs a watchdog thread beside the test functions, which Qt's own libraries start, wait
// for and delete through their own futex-based locks: ThreadSanitizer cannot see that order and
// reports races inside Qt (now and then on Qt 6.4, always on 6.11) and the thread as leaked. Left
// out: what Qt's libraries do through the C library, and a race or leak of a thread that a QThread
// started (ThreadSanitizer 12 names the thread's start, 16 only the library). Nothing in this
// test or the output runs a QThread, and every access of the output's own code is still checked.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name ThreadSanitizer looks for
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Test.so.6\n"
           "race:QThread::start\n"

           "thread:QThread::start\n";
}

// A core application object alone: the output's signals come through its event loop.
QTEST_GUILESS_MAIN(tst_OutputLocking)
#include "tst_outputlocking.moc"
