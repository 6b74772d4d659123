// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the end-to-end tests see and hear of the real game: its windows on the X display
// (xdotool and xprop find them, ImageMagick's import takes the screenshots; on Wayland
// weston-screenshooter takes the whole screen), the cycle log it
// writes, and the null sink's monitor (parec records it). All of it is put on one clock, the
// test's.
#include "support/testsupport.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace Lepetaika {

namespace E2E {

inline const QString gameTitle = QStringLiteral("Лепетайка");
using TestSupport::alphabetUpper;
inline const QColor red(255, 0, 0);
inline const QColor navy(0, 0, 128);
inline const QSize clientSize(263, 262);

inline constexpr int rate = 44100; // frames per second of the recording, mono: the voices' own rate
inline constexpr int loud = 100; // a sample beyond this is sound; the idle sink records exact zeros

// Milliseconds since the test started: the one clock that all observations are put on.
qint64 now();

// Runs a tool to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments);

// The executable under test: LEPETAIKA_GAME, or the one the build made.
QString gamePath();

// The mapped windows whose title is the game's.
QList<WId> gameWindows();
// Why no window of the game's is found: none at all, or none with the game's title (and which
// windows are there instead), for a test's failure message.
QByteArray missingWindow();
// True for a dialog window such as a message box.
bool isDialog(WId window);
QList<WId> reportWindows();
// The game's main window once it is on screen; 0 if it does not come within 10 s.
WId waitForMainWindow();
// Where a window is on the screen, in physical pixels.
QRect windowGeometry(WId window);
QImage screenshot(WId window);
// The whole Wayland output, as the compositor of harness/wayland (started with --debug) gives it.
QImage waylandScreenshot();
// Asks a window to close, as a window manager does when its close button is clicked.
bool askToClose(WId window);
// Marks a window as managed (WM_STATE), as a window manager does: the test display has none.
bool actAsWindowManager(WId window);

// Runs a verb of tests/harness/sound-server (stop, start, pause, resume …) on the session's own
// sound server; true if it worked.
bool soundServer(const QString &command);

// How long the game may take to end once its window is closed or destroyed: a second, as a
// person expects; more under the sanitizers, whose leak check at exit alone can take that long
// on a loaded machine.
int endLimitMs();

bool isVowel(const QString &letter);
int countColour(const QImage &image, const QColor &color);
// The smallest rectangle holding every pixel of `area` that `ink` says yes to.
QRect inkBox(const QImage &image, const QRect &area, const std::function<bool(QColor)> &ink);
bool isLetterInk(QColor c);
// Pixels of `area` (less `hidden`) where two images of one size differ by more than a shade of
// anti-aliasing: none where the screen shows what the game draws, some for another number.
int differingPixels(const QImage &a, const QImage &b, const QRect &area, const QRect &hidden = {});
// The game's window as the game draws `letter` with `number`, at `scale` physical pixels per
// pixel and of the given size: rendered here, off screen, from the game's own form.
QImage drawnLike(const QString &letter, int number, int scale, QSize size = clientSize);
// Where the letter's number is drawn: the grey ink in the panel's lower right corner, inside its
// frame, at `scale` physical pixels per pixel.
QRect numberBox(const QImage &image, int scale);

// The game, started with its cycle log on. Each log line is put on the test's clock: the game
// counts from its own start, and the line read soonest after it was written fixes the offset.
class GameProcess
{
public:
    struct Event
    {
        qint64 at = 0; // test clock, ms
        int number = -1;
        QString detail; // the letter shown, the file played, the reason of a failure
    };

    explicit GameProcess(const QString &program, const QStringList &environment = {});
    ~GameProcess();

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Sends `signal` to the game, as SIGSTOP and SIGCONT do to a process the system stops.
    bool sendSignal(int signal) const;
    // Waits up to `ms` for the game to end by itself, with exit status 0.
    bool exitsWithin(int ms);
    // Sends `signal` and waits up to `ms` for the game to end; true if it did, killed by it.
    bool endsOnSignal(int signal, int ms);

    // The log lines of one kind: "shown", "playing", "ended", "failed" or "game over" (and
    // "opened", "closed" of tst_wine's player).
    QList<Event> events(const QString &what) const;
    // Those of them at `since` (test clock, ms) or later.
    QList<Event> events(const QString &what, qint64 since) const;
    QString log() const { return QString::fromUtf8(m_log); }

private:
    struct Line
    {
        qint64 gameMs = 0;
        QString what;
        int number = -1;
        QString detail;
    };

    void readLog();

    QTemporaryDir m_workDir;
    QProcess m_process;
    QByteArray m_log;
    QByteArray m_pending;
    std::vector<Line> m_lines;
    qint64 m_offset = std::numeric_limits<qint64>::max();
};

// What comes out of the game's sink, recorded from its monitor. The recording is put on the
// test's clock like the log: the block read soonest after it was recorded fixes where it began.
class Recording
{
public:
    struct Sound
    {
        qint64 first = 0; // frames of the recording, the first and last one beyond `loud`
        qint64 last = 0;
    };

    // Its data are gone before parec is: parec must not bring more once the recording is.
    ~Recording() { stop(); }

    bool start();
    void stop();

    qint64 frames() const { return m_data.size() / 2; }
    int16_t sample(qint64 frame) const
    {
        return int16_t(uint8_t(m_data[2 * frame]) | uint8_t(m_data[2 * frame + 1]) << 8);
    }
    // The test-clock time of a frame.
    double timeOf(qint64 frame) const { return m_origin + frame * 1000.0 / rate; }

    // The sounds heard, each a stretch of sound with no pause of 300 ms or more inside.
    std::vector<Sound> sounds() const;
    // As a wave file, to be listened to and looked at when it is not what was expected.
    bool save(const QString &path) const;

private:
    QProcess m_parec;
    QByteArray m_data;
    double m_origin = std::numeric_limits<double>::max();
};

// Saves a recording that is not what was expected in the working directory, named after the
// test, to be listened to; says where, for the failure's message.
QString keepRecording(const Recording &recording);

// A voice file's samples (mono, at the recording's rate), or nothing.
std::optional<std::vector<int16_t>> readVoice(const QString &path);

// The part of a voice that is sound: its first and last sample beyond `loud` (none: last < first).
struct Span
{
    qint64 first = 0;
    qint64 last = -1;
    double ms() const { return (last - first) * 1000.0 / rate; }
};

Span soundOf(const std::vector<int16_t> &voice);

// How alike the recording from frame `first` on is to a voice's sound: their best normalised
// correlation within 20 ms either way. Near 1 for the same voice; the sound server's resampling
// takes a little off.
double likeness(const Recording &recording, qint64 first, const std::vector<int16_t> &voice);

} // namespace E2E

} // namespace Lepetaika
