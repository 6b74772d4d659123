// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2eharness.h"

#include "fakeaudiooutput.h"

#include "core/eventlog.h"
#include "game/alphabet.h"
#include "game/lesson.h"
#include "sound/voiceplayer.h"
#include "ui/letterwindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <sndfile.h>
#include <xcb/xcb.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace Lepetaika {

namespace E2E {

namespace {
// Capitals only, as isVowel() turns a letter into its capital before it looks here.
const QString vowelsUpper = QStringLiteral("АЕЁИОУЫЭЮЯ");
} // namespace

// The one time base of the harness: GameProcess::readLog() and Recording::start() convert what
// they receive to it, so that a line of the game's log can be compared with a sound in the
// recording.
qint64 now()
{
    // The game's own clock, started as the test program loads, before any test runs.
    return EventLog::msSinceStart();
}

// Blocks until the tool has ended, 10 s at most, and gives its standard output only after a normal
// exit with code 0. A tool that could not be started gives nullopt too, while one that succeeds
// and prints nothing gives an empty array.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    // Whatever the caller's locale, the tools read and print the game's title as UTF-8.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// LEPETAIKA_GAME replaces the built game; set but empty, it counts as not set.
QString gamePath()
{
    const QString path = qEnvironmentVariable("LEPETAIKA_GAME");
    return path.isEmpty() ? QStringLiteral(LEPETAIKA_BIN_DIR "/lepetaika") : path;
}

namespace {
// A window's title as window managers read it: _NET_WM_NAME, which is UTF-8 always, or WM_NAME
// where there is none. Not WM_NAME first: Qt writes it in the game's locale, which may not be
// UTF-8, and xdotool's search reads it in its own.
QString windowTitle(WId window)
{
    for (const QString &property : {QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME")}) {
        // `_NET_WM_NAME = "Лепетайка"`, or `_NET_WM_NAME:  not found.`
        const QByteArray out = runTool(QStringLiteral("xprop"),
                                       {QStringLiteral("-id"), QString::number(window),
                                        QStringLiteral("-notype"), property})
                                   .value_or(QByteArray());
        // From the first quote to the last, so that quotes within the title do not cut it short.
        // An answer without quotes gives -1 for both, and the next property is tried.
        const qsizetype first = out.indexOf('"');
        const qsizetype last = out.lastIndexOf('"');
        if (first >= 0 && last > first)
            return QString::fromUtf8(out.mid(first + 1, last - first - 1));
    }
    return {};
}

// The mapped windows that have a title, with it.
QList<std::pair<WId, QString>> titledWindows()
{
    QList<std::pair<WId, QString>> windows;
    // A search that fails counts as no windows, so callers cannot tell the two apart.
    const auto out = runTool(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), QString()});
    for (const QByteArray &line : out.value_or(QByteArray()).split('\n')) {
        // The output ends in a newline, which leaves an empty last piece; it would become window
        // 0.
        if (line.trimmed().isEmpty())
            continue;
        const WId window = line.trimmed().toULongLong();
        if (QString title = windowTitle(window); !title.isEmpty())
            windows.append({window, std::move(title)});
    }
    return windows;
}
} // namespace

// The title has to match whole. The main window and the game's message boxes may both be among
// these: isDialog() tells them apart. Each call runs xdotool once and xprop at least once per
// window found, so it is slow for a tight loop.
QList<WId> gameWindows()
{
    QList<WId> windows;
    for (const auto &[window, title] : titledWindows())
        if (title == gameTitle)
            windows.append(window);
    return windows;
}

// Words for a test's failure message: what the display showed in place of the game's window. The
// windows are searched anew, so the answer is of this moment, not of the search that failed
// before.
QByteArray missingWindow()
{
    const QList<std::pair<WId, QString>> windows = titledWindows();
    if (windows.isEmpty())
        return "no game window";
    QStringList seen;
    for (const auto &[window, title] : windows)
        seen.append(QStringLiteral("%1 \"%2\"").arg(window).arg(title));
    // Both texts go in with one arg() call, so a "%1" or "%2" within a window's title is not taken
    // for a place to fill.
    return QStringLiteral("no window titled \"%1\" (the display shows %2)")
        .arg(gameTitle, seen.join(QStringLiteral(", ")))
        .toUtf8();
}

// The property may list several types, so the dialog type is looked for anywhere in the answer. A
// window that xprop cannot read, such as one just closed, counts as no dialog.
bool isDialog(WId window)
{
    const auto out = runTool(
        QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_WINDOW_TYPE")});
    return out && out->contains("_NET_WM_WINDOW_TYPE_DIALOG");
}

QList<WId> reportWindows()
{
    QList<WId> boxes = gameWindows();
    boxes.removeIf([](WId window) { return !isDialog(window); });
    return boxes;
}

// Gives 0 when no window of the game other than a dialog has come within 10 s. The limit is
// checked between searches, so the last search may run past it.
WId waitForMainWindow()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        for (WId window : gameWindows())
            if (!isDialog(window))
                return window;
        // qWait() and not a plain sleep: it runs the event loop, so the game's log and the
        // recording are still read, and timed, as they arrive.
        QTest::qWait(20);
    }
    return 0;
}

QRect windowGeometry(WId window)
{
    const auto out = runTool(
        QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    // Each line such as "X=10" becomes the entry X with the value 10. Names that are missing read
    // as 0, so a failed tool gives an empty rectangle at 0,0.
    QMap<QByteArray, int> values;
    for (const QByteArray &line : out.value_or(QByteArray()).split('\n'))
        if (const qsizetype equals = line.indexOf('='); equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    return {values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT")};
}

// A null image when the tool fails. RGB32 has no alpha, so the colours can be compared exactly
// with countColour() and isLetterInk().
QImage screenshot(WId window)
{
    const auto png
        = runTool(QStringLiteral("import"),
                  {QStringLiteral("-window"), QString::number(window), QStringLiteral("png:-")});
    return png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
}

// Does not go through runTool(), since the tool has to run in a directory of its own: the
// picture's name is not known beforehand, only that it is the one PNG there.
QImage waylandScreenshot()
{
    QTemporaryDir dir;
    QProcess tool;
    tool.setWorkingDirectory(dir.path()); // where it writes wayland-screenshot-<time>.png
    tool.start(QStringLiteral("weston-screenshooter"), {});
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return {};
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    // The image is loaded before the return destroys `dir` and the file with it. Any number of
    // files but one gives a null image.
    return files.size() == 1
        ? QImage(dir.filePath(files.first())).convertToFormat(QImage::Format_RGB32)
        : QImage();
}

namespace {

struct Disconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using DisplayConnection = std::unique_ptr<xcb_connection_t, Disconnect>;

// A connection of the test's own to the display; null when there is none.
DisplayConnection connectToDisplay()
{
    DisplayConnection connection(xcb_connect(nullptr, nullptr));
    // xcb_connect() never returns null: a failed connection is an object in an error state, which
    // must be disconnected as well. Returning nullptr here leaves that to the deleter.
    if (xcb_connection_has_error(connection.get()))
        return nullptr;
    return connection;
}

// Makes the atom if the server does not have it yet, so XCB_ATOM_NONE means that no reply came.
// Each call waits for the server's answer, which is allocated with malloc() and is the caller's to
// free.
xcb_atom_t atomOf(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

// The display has no window manager, so the test sends what one sends: the WM_DELETE_WINDOW
// message of the ICCCM, which a window that takes part in that protocol answers by closing.
bool askToClose(WId window)
{
    const DisplayConnection connection = connectToDisplay();
    if (!connection)
        return false;
    // Format 32 makes the data five 32-bit values: the first names the protocol, the second is the
    // time.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window);
    message.type = atomOf(connection.get(), "WM_PROTOCOLS");
    message.data.data32[0] = atomOf(connection.get(), "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    if (message.type == XCB_ATOM_NONE || message.data.data32[0] == XCB_ATOM_NONE)
        return false;
    // With an empty event mask the server hands the event to the client that created the window.
    // It is sent checked, so that a window that no longer exists comes back as an error.
    const auto sent
        = xcb_send_event_checked(connection.get(), 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT,
                                 reinterpret_cast<const char *>(&message));
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection.get(), sent), &std::free);
    // True means that the server took the message, not that the window has closed or will.
    return !error;
}

// Wine waits up to 2 s for a window manager whenever it takes a managed window off the screen:
// it watches WM_STATE, which a window manager sets on each window it manages (ICCCM 4.1.3.1).
bool actAsWindowManager(WId window)
{
    const DisplayConnection connection = connectToDisplay();
    if (!connection)
        return false;
    const xcb_atom_t state = atomOf(connection.get(), "WM_STATE");
    if (state == XCB_ATOM_NONE)
        return false;
    const uint32_t normalState[] = {1, XCB_WINDOW_NONE}; // NormalState, no icon window
    // The property's type is the WM_STATE atom too, as the ICCCM has it. The property belongs to
    // the window, so it stays when this connection closes at the end of the function.
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, xcb_window_t(window), state, state,
                        32, 2, normalState);
    // A round trip: the change is made, and its notice sent, before anything that follows.
    const std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr),
        &std::free);
    // Tells that the server answered; the change itself was sent unchecked.
    return focus != nullptr;
}

bool isVowel(const QString &letter)
{
    return vowelsUpper.contains(letter.toUpper());
}

// Only exact matches count, so the blended pixels at the edge of a smoothed letter are left out.
int countColour(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == color;
    return count;
}

// The smallest rectangle around the pixels that `ink` accepts, or a null one if there are none:
// ink at (3,4) and (7,5) gives 5 by 2 pixels from (3,4). The area must lie within the image.
QRect inkBox(const QImage &image, const QRect &area, const std::function<bool(QColor)> &ink)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (ink(image.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

bool isLetterInk(QColor c)
{
    return c == red || c == navy;
}

// Both images must cover the area; pixels within `hidden` are passed over, and a null `hidden`
// passes over none. Slight differences of smoothing are let through: a channel that goes from 200
// to 136 differs by 64 and does not count, to 135 it does.
int differingPixels(const QImage &a, const QImage &b, const QRect &area, const QRect &hidden)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (hidden.contains(x, y))
                continue;
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            count += std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                               std::abs(p.blue() - q.blue())})
                > 64;
        }
    return count;
}

QImage drawnLike(const QString &letter, int number, int scale, QSize size)
{
    // A window of a lesson that never starts, on a fake output: nothing into the sink being
    // recorded, and the letter set here by hand.
    VoicePlayer player(std::make_unique<FakeAudioOutput>());
    // The lesson refers to the player and the form to the lesson, so the order of these three
    // matters: they are destroyed in reverse, the form first.
    Lesson lesson(player, Lesson::Clock::Manual);
    LetterWindow form(lesson);
    form.resize(size);
    form.showLetter(letter.at(0), number, Alphabet::isVowel(number));
    // Made in device pixels: a form of 300 by 200 at scale 2 needs 600 by 400. The ratio set next
    // makes render() fill it at that scale.
    QImage image(form.size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    form.render(&image);
    // Back to plain pixels, as screenshot() gives them; the picture itself does not change.
    image.setDevicePixelRatio(1);
    return image;
}

QRect numberBox(const QImage &image, int scale)
{
    // The bottom right corner, less one logical pixel at either edge. For an image of 600 by 400
    // at scale 2 it is x 538 to 597 and y 370 to 397.
    const QRect corner(image.width() - 31 * scale, image.height() - 15 * scale, 30 * scale,
                       14 * scale);
    return inkBox(image, corner, [](QColor c) {
        // Darker than the panel, and grey rather than the navy of a letter reaching the corner.
        return c.lightness() < 200 && std::abs(c.red() - c.blue()) < 20;
    });
}

GameProcess::GameProcess(const QString &program, const QStringList &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lepetaika.cycle=true"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    // Last, so that the caller's entries win over those above. Only the first "=" divides: "A=b=c"
    // sets A to "b=c".
    for (const QString &assignment : environment)
        env.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_workDir.path());
    // As from a terminal: a test runner in the background may ignore SIGINT, and a child
    // inherits that.
    m_process.setChildProcessModifier([] { ::signal(SIGINT, SIG_DFL); });
    // Connected before the start, so that no output is missed. The lines are read only while the
    // event loop runs or the process is waited for.
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { readLog(); });
    m_process.start(program, {});
}

GameProcess::~GameProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // Asked to end first, and killed only after 5 s. kill() does not wait, so the wait after
        // it lets the process be reaped before the QProcess goes.
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool GameProcess::sendSignal(int signal) const
{
    // The process id is 0 when the game is not running, and kill() with 0 would signal the test's
    // own process group.
    return m_process.processId() > 0 && ::kill(pid_t(m_process.processId()), signal) == 0;
}

// The end must come during this call: waitForFinished() returns false for a process already seen
// to finish, however well it ended.
bool GameProcess::exitsWithin(int ms)
{
    return m_process.waitForFinished(ms) && m_process.exitStatus() == QProcess::NormalExit
        && m_process.exitCode() == 0;
}

bool GameProcess::endsOnSignal(int signal, int ms)
{
    ::kill(pid_t(m_process.processId()), signal);
    // QProcess reports death by a signal as CrashExit. A game that catches the signal and exits by
    // itself gives false.
    return m_process.waitForFinished(ms) && m_process.exitStatus() == QProcess::CrashExit;
}

// The offset is added here and not when the line is read: it can still fall as more lines arrive,
// which corrects the earlier ones too. The same event may therefore get a slightly earlier time in
// a later call.
QList<GameProcess::Event> GameProcess::events(const QString &what) const
{
    QList<Event> found;
    for (const Line &line : m_lines)
        if (line.what == what)
            found.append({line.gameMs + m_offset, line.number, line.detail});
    return found;
}

// An event exactly at `since` is kept.
QList<GameProcess::Event> GameProcess::events(const QString &what, qint64 since) const
{
    QList<Event> found = events(what);
    found.removeIf([since](const Event &event) { return event.at < since; });
    return found;
}

void GameProcess::readLog()
{
    const QByteArray chunk = m_process.readAllStandardError();
    m_log += chunk;
    // A chunk may end within a line, or within a UTF-8 character: the rest waits here until its
    // newline has come, and only whole lines are decoded.
    m_pending += chunk;
    // Not tied to the start of the line, so a prefix does no harm. "1234 ms: shown 5: А" gives
    // 1234, shown, 5 and "А"; "2000 ms: game over" has neither number nor detail, and its number
    // becomes -1 below.
    static const QRegularExpression pattern(
        QStringLiteral("(\\d+) ms: (shown|opened|playing|closed|ended|failed|game over)(?: "
                       "(\\d+))?(?:: | )?(.*)$"));
    for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
        const QString text = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            continue;
        Line line {match.captured(1).toLongLong(), match.captured(2),
                   match.captured(3).isEmpty() ? -1 : match.captured(3).toInt(), match.captured(4)};
        // A line is read some time after the game wrote it, so each difference is the true offset
        // plus that delay, and the smallest is the nearest. With a true offset of 500, delays of
        // 30 and 4 ms give 530 and 504: 504 is kept.
        m_offset = std::min(m_offset, now() - line.gameMs);
        m_lines.push_back(line);
    }
}

// True only once sound data has come in, so that a test does not start the game before the
// recording runs.
bool Recording::start()
{
    QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, &m_parec, [this] {
        m_data += m_parec.readAllStandardOutput();
        // When the first frame was recorded: now, less the length of all that has arrived. With
        // 500 ms of sound at 2000 that is 1500; a block that comes 20 ms late says 1520, and the
        // smaller value stays. The new data must be appended first, or its length is missing.
        m_origin = std::min(m_origin, double(now()) - frames() * 1000.0 / rate);
    });
    m_parec.start(QStringLiteral("parec"),
                  {QStringLiteral("-d"), QStringLiteral("lepetaika.monitor"),
                   QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                   QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=1"),
                   QStringLiteral("--latency-msec=20")});
    // parec ends at once when there is no such sink.
    return m_parec.waitForStarted(5000)
        && QTest::qWaitFor(
               [this] { return frames() > 0 || m_parec.state() == QProcess::NotRunning; }, 5000)
        && frames() > 0;
}

void Recording::stop()
{
    // Cuts the connection made in start(), so that nothing parec still sends while it ends changes
    // the recording or its origin.
    m_parec.disconnect();
    m_parec.terminate();
    m_parec.waitForFinished(5000);
}

// Groups the loud samples into sounds. `first` and `last` are both loud frames, so the quiet
// beginning and tail of a voice are not part of it.
std::vector<Recording::Sound> Recording::sounds() const
{
    std::vector<Sound> found;
    // 0.3 s in frames, 6615 at a rate of 22050. A wave passes through zero all the time, and
    // speech has short pauses, so only a longer quiet divides two sounds. Multiplied first, since
    // 3 / 10 alone is 0 in whole numbers.
    const qint64 gap = rate * 3 / 10;
    for (qint64 frame = 0; frame < frames(); ++frame) {
        if (std::abs(sample(frame)) <= loud)
            continue;
        if (!found.empty() && frame - found.back().last < gap)
            found.back().last = frame;
        else
            found.push_back({frame, frame});
    }
    return found;
}

bool Recording::save(const QString &path) const
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // Counted in bytes, two for each mono 16-bit frame. They are written unconverted, as parec's
    // little-endian samples are already what the WAV file holds.
    const bool written = sf_write_raw(file, m_data.constData(), 2 * frames()) == 2 * frames();
    // sf_close() comes first in the condition, so the file is closed even if the writing failed.
    return sf_close(file) == 0 && written;
}

// Saves the recording and returns the words for a test's message, whether that worked or not.
QString keepRecording(const Recording &recording)
{
    // Named after the session's folder (e2e/<test>/sound), which goes once the test ends.
    QString name
        = QFileInfo(QFileInfo(qEnvironmentVariable("LEPETAIKA_SOUND_DIR")).path()).fileName();
    if (name.isEmpty())
        name = QString::fromLatin1(QTest::currentTestFunction());
    // In the directory the test runs in, which outlasts the session's folder. A recording of the
    // same name is overwritten.
    const QString path = QDir::current().absoluteFilePath(name + QStringLiteral(".wav"));
    return recording.save(path) ? QStringLiteral("the recording is kept in ") + path
                                : QStringLiteral("the recording could not be kept in ") + path;
}

// Nothing is resampled here: likeness() pairs the samples of a voice with the recorded ones one by
// one, so a file at another rate, or one that cannot be read whole, gives nullopt.
std::optional<std::vector<int16_t>> readVoice(const QString &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    std::vector<int16_t> samples(size_t(info.frames));
    const sf_count_t read = sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    if (info.channels != 1 || info.samplerate != rate || read != info.frames)
        return std::nullopt;
    return samples;
}

Span soundOf(const std::vector<int16_t> &voice)
{
    Span span;
    for (qint64 i = 0; i < qint64(voice.size()); ++i)
        if (std::abs(voice[size_t(i)]) > loud) {
            // True only while the span is still empty, that is at the first loud sample. From then
            // on `last` is at least `first`, and only `last` moves. A voice without a loud sample
            // keeps the empty span.
            if (span.last < span.first)
                span.first = i;
            span.last = i;
        }
    return span;
}

// The normalised correlation of the voice with the recording near `first`, the best over a range
// of shifts: 1 for the same wave, 0 for nothing in common. Loudness does not matter: at half
// volume the product halves and the energy falls to a quarter, whose root is a half again.
double likeness(const Recording &recording, qint64 first, const std::vector<int16_t> &voice)
{
    // Only the part between the first and last loud samples is compared, which is why `first` is
    // to be the first loud frame of a sound, as sounds() gives it.
    const Span sound = soundOf(voice);
    double voiceEnergy = 0;
    for (qint64 i = sound.first; i <= sound.last; ++i)
        voiceEnergy += double(voice[size_t(i)]) * voice[size_t(i)];
    double best = 0;
    // 20 ms either way, 441 frames at a rate of 22050: the recorded sound may cross the threshold
    // a little before or after the voice in the file does.
    const qint64 reach = rate / 50;
    for (qint64 lag = -reach; lag <= reach; ++lag) {
        const qint64 start = first + lag;
        // A shift that would read outside the recording is left out; if all are, the result is 0.
        if (start < 0 || start + sound.last - sound.first >= recording.frames())
            continue;
        double product = 0, energy = 0;
        for (qint64 i = 0; i <= sound.last - sound.first; ++i) {
            const double r = recording.sample(start + i);
            product += r * voice[size_t(sound.first + i)];
            energy += r * r;
        }
        // A silent stretch or an empty voice has no energy, and would divide by zero.
        if (energy > 0 && voiceEnergy > 0)
            best = std::max(best, product / std::sqrt(energy * voiceEnergy));
    }
    return best;
}

bool soundServer(const QString &command)
{
    // The server's directory under the session's, as the script's `env` tells it.
    const QString dir = qEnvironmentVariable("LEPETAIKA_SOUND_DIR");
    // Without a session's directory no command is run at all.
    if (dir.isEmpty())
        return false;
    return runTool(QStringLiteral(LEPETAIKA_SOURCE_DIR "/tests/harness/sound-server"),
                   {command, dir})
        .has_value();
}

// In ms. Only whether ASAN_OPTIONS is set counts, even to nothing, not how the game was built.
int endLimitMs()
{
    return qEnvironmentVariableIsSet("ASAN_OPTIONS") ? 3000 : 1000;
}

} // namespace E2E

} // namespace Lepetaika
