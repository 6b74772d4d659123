// SPDX-License-Identifier: GPL-3.0-or-later
// Plays a sound file on the system's output, step by step as told, for tst_wine to hear what
// Windows' output does where the game's rhythm never goes (a sound opened long before it is
// played, one closed halfway):
//   playsound FILE STEP...   STEP: open, play, close, wait:MS, end:MS (until the sound has
//                            ended or failed, at most MS)
// Each step is logged to standard error as the game logs its cycle ("<ms> ms: opened 0 FILE").
#include "core/eventlog.h"
#include "sound/audiooutput.h"
#include "sound/voiceplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace {
void log(const QString &line)
{
    std::fprintf(stderr, "%lld ms: %s\n", eventlog::msSinceStart(), qUtf8Printable(line));
    std::fflush(stderr);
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
    VoicePlayer player(makeSystemAudioOutput());
    player.setFileName(arguments.at(1));
    try {
        for (const QString &step : arguments.mid(2)) {
            const int ms = step.section(u':', 1).toInt();
            if (step == u"open") {
                player.open();
                log(QStringLiteral("opened 0 ") + player.source());
            } else if (step == u"play") {
                player.play();
                log(QStringLiteral("playing 0 ") + player.source());
            } else if (step == u"close") {
                player.close();
                log(QStringLiteral("closed 0"));
            } else if (step.startsWith(u"wait:")) {
                QThread::msleep(ulong(ms));
            } else if (step.startsWith(u"end:")) {
                QElapsedTimer waited;
                waited.start();
                // A failure the output finds later comes through the event loop, and the
                // player logs it as a report.
                const auto ended = [&] {
                    player.retryFailedOpen(); // as the game's tick does
                    return player.position() == player.length();
                };
                while (!ended() && waited.elapsed() < ms) {
                    QCoreApplication::processEvents();
                    QThread::msleep(10);
                }
                if (player.position() == player.length())
                    log(QStringLiteral("ended 0"));
            } else {
                std::fprintf(stderr, "playsound: unknown step %s\n", qUtf8Printable(step));
                return 2;
            }
        }
    } catch (const VoiceError &error) {
        log(QStringLiteral("failed 0: ") + QString::fromStdString(error.what()));
        return 1;
    }
    return 0;
}
