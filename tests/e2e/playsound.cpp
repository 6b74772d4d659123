// SPDX-License-Identifier: GPL-3.0-or-later
// Plays a sound file on the system's output, step by step as told, for tst_wine to hear what
// Windows' output does where the game's rhythm never goes (a sound opened long before it is
// played, one closed halfway):
//   playsound FILE STEP...   STEP: open, play, close, wait:MS, end:MS (until the sound has
//                            finished or failed, at most MS)
// Each step is logged to standard error as the game logs its cycle ("<ms> ms: opened 0 FILE").
#include "core/eventlog.h"
#include "sound/audiooutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sndfile.h>

#include <cstdio>
#include <memory>

using namespace Lepetaika;

namespace {
void log(const QString &line)
{
    std::fprintf(stderr, "%lld ms: %s\n", EventLog::msSinceStart(), qUtf8Printable(line));
    std::fflush(stderr);
}

// The file's sound, whole; no frames when it cannot be read.
AudioBuffer readSound(const QString &file)
{
    SF_INFO info {};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> sound(
        sf_open(file.toLocal8Bit().constData(), SFM_READ, &info), &sf_close);
    AudioBuffer buffer {{info.samplerate, info.channels}, {}};
    if (!sound)
        return buffer;
    buffer.samples.resize(qsizetype(info.frames) * info.channels);
    buffer.samples.resize(qsizetype(sf_readf_float(sound.get(), buffer.samples.data(), info.frames))
                          * info.channels);
    return buffer;
}

// Lets the output's news arrive for `ms`, or until `done()`.
template<typename Done> void waitFor(int ms, Done done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: playsound FILE STEP...\n");
        return 2;
    }
    const QString &file = arguments.at(1);
    const AudioBuffer sound = readSound(file);
    if (sound.frameCount() == 0) {
        log(QStringLiteral("failed 0: cannot read ") + file);
        return 1;
    }
    const std::unique_ptr<AudioOutput> output = makeSystemAudioOutput();
    bool over = false;
    QObject::connect(output.get(), &AudioOutput::finished, [&over] {
        over = true;
        log(QStringLiteral("ended 0"));
    });
    QObject::connect(output.get(), &AudioOutput::failed, [&over](const AudioError &error) {
        over = true;
        log(QStringLiteral("failed 0: ") + error.text());
    });
    for (const QString &step : arguments.mid(2)) {
        const int ms = step.section(u':', 1).toInt();
        std::optional<AudioError> error;
        if (step == u"open") {
            over = false;
            error = output->open(sound);
            if (!error)
                log(QStringLiteral("opened 0 ") + file);
        } else if (step == u"play") {
            error = output->start();
            if (!error)
                log(QStringLiteral("playing 0 ") + file);
        } else if (step == u"close") {
            output->close();
            log(QStringLiteral("closed 0"));
        } else if (step.startsWith(u"wait:")) {
            waitFor(ms, [] { return false; });
        } else if (step.startsWith(u"end:")) {
            waitFor(ms, [&over] { return over; });
        } else {
            std::fprintf(stderr, "playsound: unknown step %s\n", qUtf8Printable(step));
            return 2;
        }
        if (error) {
            log(QStringLiteral("failed 0: ") + error->text());
            return 1;
        }
    }
    return 0;
}
