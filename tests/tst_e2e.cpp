// SPDX-License-Identifier: GPL-3.0-or-later
// The game as a child meets it: the real executable on an X display, heard through the sound
// server. Runs inside tests/harness/session (a private Xvfb or Wayland compositor and PulseAudio
// server); LEPETAIKA_GAME names the executable to start. xdotool finds the windows, ImageMagick's
// import takes the screenshots (weston-screenshooter on Wayland), parec records the null sink's
// monitor. The game's cycle log says which
// letter it meant; what is asserted is what the screen and the recording show.
#include "testmain.h"

#include "app/frmmain.h"
#include "platform/audiooutput.h"
#include "platform/label.h"
#include "platform/panel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegion>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sndfile.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {
const QString gameTitle = QStringLiteral("Лепетайка");
const QString alphabetUpper = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
const QString vowelsUpper = QStringLiteral("АЕЁИОУЫЭЮЯ");
const QColor red(255, 0, 0);
const QColor navy(0, 0, 128);
const QSize clientSize(263, 262);

constexpr int rate = 22050; // frames per second of the recording, mono
constexpr int loud = 100; // a sample beyond this is sound; the idle sink records exact zeros

QElapsedTimer testClock;
// Milliseconds since the test started: the one clock that all observations are put on.
qint64 now()
{
    return testClock.elapsed();
}

// Runs a tool to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// The mapped top-level windows whose title is the game's.
QList<WId> gameWindows()
{
    QList<WId> windows;
    const auto out = runTool(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), u'^' + gameTitle + u'$'});
    for (const QByteArray &line : out.value_or(QByteArray()).split('\n'))
        if (!line.trimmed().isEmpty())
            windows.append(line.trimmed().toULongLong());
    return windows;
}

// True for a dialog window such as a message box.
bool isDialog(WId window)
{
    const auto out = runTool(
        QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_WINDOW_TYPE")});
    return out && out->contains("_NET_WM_WINDOW_TYPE_DIALOG");
}

// Where a window is on the screen, in physical pixels.
QRect windowGeometry(WId window)
{
    const auto out = runTool(
        QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    QMap<QByteArray, int> values;
    for (const QByteArray &line : out.value_or(QByteArray()).split('\n'))
        if (const qsizetype equals = line.indexOf('='); equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    return {values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT")};
}

QList<WId> reportWindows()
{
    QList<WId> boxes = gameWindows();
    boxes.removeIf([](WId window) { return !isDialog(window); });
    return boxes;
}

QImage screenshot(WId window)
{
    const auto png
        = runTool(QStringLiteral("import"),
                  {QStringLiteral("-window"), QString::number(window), QStringLiteral("png:-")});
    return png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
}

// The whole Wayland output, as the compositor of harness/wayland (started with --debug) gives it.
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
    return files.size() == 1
        ? QImage(dir.filePath(files.first())).convertToFormat(QImage::Format_RGB32)
        : QImage();
}

bool isVowel(const QString &letter)
{
    return vowelsUpper.contains(letter.toUpper());
}

int countColour(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == color;
    return count;
}

// The smallest rectangle holding every pixel of `area` that `ink` says yes to.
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

// Pixels of `area` (less `hidden`) where two images of one size differ by more than a shade of
// anti-aliasing: none where the screen shows what the game draws, some for another number.
int differingPixels(const QImage &a, const QImage &b, const QRect &area, const QRect &hidden = {})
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

// The game's window as the game draws `letter` with `number`, at `scale` physical pixels per
// pixel and of the given size: rendered here, off screen, from the game's own form.
QImage drawnLike(const QString &letter, int number, int scale, QSize size = clientSize)
{
    TfrmMain form(makeSystemAudioOutput());
    form.resize(size);
    form.TimerChar->stop(); // no voice of its own into the sink being recorded
    form.TimerLesson->stop();
    form.PanelChar->setCaption(letter);
    form.PanelChar->setFontColor(isVowel(letter) ? red : navy);
    form.Label1->setCaption(QString::number(number));
    QImage image(form.size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    form.render(&image);
    image.setDevicePixelRatio(1);
    return image;
}

// Where the letter's number is drawn: the grey ink in the panel's lower right corner, inside its
// frame, at `scale` physical pixels per pixel.
QRect numberBox(const QImage &image, int scale)
{
    const QRect corner(image.width() - 31 * scale, image.height() - 15 * scale, 30 * scale,
                       14 * scale);
    return inkBox(image, corner, [](QColor c) {
        // Darker than the panel, and grey rather than the navy of a letter reaching the corner.
        return c.lightness() < 200 && std::abs(c.red() - c.blue()) < 20;
    });
}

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

    explicit GameProcess(const QString &program, const QStringList &environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lepetaika.cycle=true"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        for (const QString &assignment : environment)
            env.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_workDir.path());
        // As from a terminal: a test runner in the background may ignore SIGINT, and a child
        // inherits that.
        m_process.setChildProcessModifier([] { ::signal(SIGINT, SIG_DFL); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { readLog(); });
        m_process.start(program, {});
    }

    ~GameProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // Sends `signal` and waits up to `ms` for the game to end; true if it did, killed by it.
    bool endsOnSignal(int signal, int ms)
    {
        ::kill(pid_t(m_process.processId()), signal);
        return m_process.waitForFinished(ms) && m_process.exitStatus() == QProcess::CrashExit;
    }

    QList<Event> events(const QString &what) const
    {
        QList<Event> found;
        for (const Line &line : m_lines)
            if (line.what == what)
                found.append({line.gameMs + m_offset, line.number, line.detail});
        return found;
    }

    QString log() const { return QString::fromUtf8(m_log); }

private:
    struct Line
    {
        qint64 gameMs = 0;
        QString what;
        int number = -1;
        QString detail;
    };

    void readLog()
    {
        const QByteArray chunk = m_process.readAllStandardError();
        m_log += chunk;
        m_pending += chunk;
        static const QRegularExpression pattern(QStringLiteral(
            "(\\d+) ms: (shown|playing|ended|failed|game over)(?: (\\d+))?(?:: | )?(.*)$"));
        for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
            const QString text = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            const QRegularExpressionMatch match = pattern.match(text);
            if (!match.hasMatch())
                continue;
            Line line {match.captured(1).toLongLong(), match.captured(2),
                       match.captured(3).isEmpty() ? -1 : match.captured(3).toInt(),
                       match.captured(4)};
            m_offset = std::min(m_offset, now() - line.gameMs);
            m_lines.push_back(line);
        }
    }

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

    bool start()
    {
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, &m_parec, [this] {
            m_data += m_parec.readAllStandardOutput();
            m_origin = std::min(m_origin, double(now()) - frames() * 1000.0 / rate);
        });
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("-d"), QStringLiteral("lepetaika.monitor"),
                       QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                       QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=1"),
                       QStringLiteral("--latency-msec=20")});
        return m_parec.waitForStarted(5000)
            && QTest::qWaitFor([this] { return frames() > 0; }, 5000);
    }

    void stop()
    {
        m_parec.disconnect();
        m_parec.terminate();
        m_parec.waitForFinished(5000);
    }

    qint64 frames() const { return m_data.size() / 2; }
    int16_t sample(qint64 frame) const
    {
        return int16_t(uint8_t(m_data[2 * frame]) | uint8_t(m_data[2 * frame + 1]) << 8);
    }
    // The test-clock time of a frame.
    double timeOf(qint64 frame) const { return m_origin + frame * 1000.0 / rate; }

    // The sounds heard, each a stretch of sound with no pause of 300 ms or more inside.
    std::vector<Sound> sounds() const
    {
        std::vector<Sound> found;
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

private:
    QProcess m_parec;
    QByteArray m_data;
    double m_origin = std::numeric_limits<double>::max();
};

// A voice file's samples (mono, at the recording's rate), or nothing.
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

// The part of a voice that is sound: its first and last sample beyond `loud` (none: last < first).
struct Span
{
    qint64 first = 0;
    qint64 last = -1;
    double ms() const { return (last - first) * 1000.0 / rate; }
};

Span soundOf(const std::vector<int16_t> &voice)
{
    Span span;
    for (qint64 i = 0; i < qint64(voice.size()); ++i)
        if (std::abs(voice[size_t(i)]) > loud) {
            if (span.last < span.first)
                span.first = i;
            span.last = i;
        }
    return span;
}

// How alike the recording from frame `first` on is to a voice's sound: their best normalised
// correlation within 20 ms either way. Near 1 for the same voice; the sound server's resampling
// takes a little off.
double likeness(const Recording &recording, qint64 first, const std::vector<int16_t> &voice)
{
    const Span sound = soundOf(voice);
    double voiceEnergy = 0;
    for (qint64 i = sound.first; i <= sound.last; ++i)
        voiceEnergy += double(voice[size_t(i)]) * voice[size_t(i)];
    double best = 0;
    const qint64 reach = rate / 50;
    for (qint64 lag = -reach; lag <= reach; ++lag) {
        const qint64 start = first + lag;
        if (start < 0 || start + sound.last - sound.first >= recording.frames())
            continue;
        double product = 0, energy = 0;
        for (qint64 i = 0; i <= sound.last - sound.first; ++i) {
            const double r = recording.sample(start + i);
            product += r * voice[size_t(sound.first + i)];
            energy += r * r;
        }
        if (energy > 0 && voiceEnergy > 0)
            best = std::max(best, product / std::sqrt(energy * voiceEnergy));
    }
    return best;
}

QString gamePath()
{
    const QString path = qEnvironmentVariable("LEPETAIKA_GAME");
    return path.isEmpty() ? QStringLiteral(LEPETAIKA_BIN_DIR "/lepetaika") : path;
}

// The game's main window once it is on screen; 0 if it does not come within 10 s.
WId waitForMainWindow()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        for (WId window : gameWindows())
            if (!isDialog(window))
                return window;
        QTest::qWait(20);
    }
    return 0;
}
} // namespace

class EndToEndTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lettersAreShownAndVoicedInTurn();
    void scaledScreenScalesLetterAndNumberTogether();
    void missingVoicesAreReportedOneAtATime();
    void signalEndsTheGameAtOnce_data();
    void signalEndsTheGameAtOnce();
    void letterIsShownAndVoicedOnWayland();
};

void EndToEndTest::initTestCase()
{
    testClock.start();
    QVERIFY2((qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
                 && qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run inside tests/harness/session");
    QVERIFY2(QFileInfo(gamePath()).isExecutable(), qPrintable(gamePath()));
    if (qEnvironmentVariableIsSet("DISPLAY"))
        QVERIFY2(gameWindows().isEmpty(), "the display already shows a game");
}

// The game's whole rhythm as seen and heard: each letter on screen in its colour with its number,
// its voice about 2 s later, and once the voice has ended the next letter on the next tick.
void EndToEndTest::lettersAreShownAndVoicedInTurn()
{
    constexpr int letters = 4;
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");

    GameProcess game(gamePath());
    const WId window = waitForMainWindow();
    QVERIFY2(window, "no game window");
    const qint64 appeared = now();

    // Screenshots every 150 ms until the last letter watched has been voiced to its end.
    struct Shot
    {
        qint64 at;
        QImage image;
    };
    std::vector<Shot> shots;
    while (now() - appeared < 40000 && game.isRunning()) {
        const auto ended = game.events(QStringLiteral("ended"));
        if (ended.size() >= letters && now() > ended.at(letters - 1).at + 300)
            break;
        const qint64 before = now();
        QImage image = screenshot(window);
        if (!image.isNull())
            shots.push_back({(before + now()) / 2, image});
        QTest::qWait(150);
    }
    recording.stop();
    QVERIFY2(game.isRunning(), qPrintable(game.log()));

    const auto shown = game.events(QStringLiteral("shown"));
    const auto playing = game.events(QStringLiteral("playing"));
    QVERIFY2(shown.size() > letters && playing.size() >= letters, qPrintable(game.log()));
    const auto sounds = recording.sounds();
    QCOMPARE(int(sounds.size()), letters); // each voice heard once, nothing else
    const QString charsDir = QFileInfo(QFileInfo(gamePath()).canonicalFilePath()).path() + "/chars";

    QString summary;
    for (int i = 0; i < letters; ++i) {
        const int number = shown[i].number;
        const QString letter = shown[i].detail;
        QCOMPARE(letter.toUpper(), alphabetUpper.at(number));
        QCOMPARE(playing[i].number, number);
        // Beside the real executable, wherever it is started from.
        const QString voiceFile = charsDir + QStringLiteral("/char%1.wav").arg(number);
        QCOMPARE(playing[i].detail, voiceFile);

        // Heard: this letter's voice, whole, about 2 s after the letter came.
        const Recording::Sound &sound = sounds[size_t(i)];
        const double onset = recording.timeOf(sound.first);
        const double heard = recording.timeOf(sound.last) - onset;
        const auto voice = readVoice(voiceFile);
        QVERIFY(voice);
        const double like = likeness(recording, sound.first, *voice);
        QVERIFY2(like > 0.8,
                 qPrintable(QString::asprintf("voice %d is unlike char%d.wav: %.3f", i + 1, number,
                                              like)));
        QVERIFY2(std::abs(heard - soundOf(*voice).ms()) < 40,
                 qPrintable(QString::asprintf("voice %d heard for %.0f ms, its file sounds %.0f",
                                              i + 1, heard, soundOf(*voice).ms())));
        const double sinceShown = onset - shown[i].at;
        QVERIFY2(
            sinceShown > 1800 && sinceShown < 2400,
            qPrintable(QString::asprintf("voice %d %.0f ms after its letter", i + 1, sinceShown)));
        if (i == 0) {
            const double sinceWindow = onset - appeared;
            QVERIFY2(
                sinceWindow > 1600 && sinceWindow < 2400,
                qPrintable(QString::asprintf("first voice %.0f ms after the window", sinceWindow)));
            summary += QString::asprintf("first voice %.0f ms after the window", sinceWindow);
        }
        // The next letter comes on the first tick after the voice has ended.
        const double endToNext = shown[i + 1].at - (onset + heard);
        QVERIFY2(endToNext > -30 && endToNext < 2100,
                 qPrintable(QString::asprintf("letter %d %.0f ms after voice %d ended", i + 2,
                                              endToNext, i + 1)));
        summary += QString::asprintf("; %s (%d) at %lld ms, heard %.0f ms later for %.0f ms "
                                     "(likeness %.3f), next letter %.0f ms after it",
                                     qUtf8Printable(letter), number, shown[i].at, sinceShown, heard,
                                     like, endToNext);

        // Seen: every screenshot while this letter was due shows it, in its colour, with its
        // number in the lower right corner, as the game's form draws it.
        const QImage expected = drawnLike(letter, number, 1);
        const QColor colour = isVowel(letter) ? red : navy;
        int seen = 0;
        for (const Shot &shot : shots) {
            if (shot.at < shown[i].at + 100 || shot.at > shown[i + 1].at - 100)
                continue;
            ++seen;
            QCOMPARE(shot.image.size(), clientSize);
            QVERIFY(countColour(shot.image, colour) > 1000);
            QCOMPARE(countColour(shot.image, colour == red ? navy : red), 0);
            const QRect ink = inkBox(shot.image, shot.image.rect(), isLetterInk);
            QVERIFY(std::abs(ink.center().x() - shot.image.rect().center().x()) < 20);
            QVERIFY(ink.top() > 20 && ink.bottom() < clientSize.height() - 20);
            QVERIFY(numberBox(shot.image, 1).height() >= 6); // digits 7 pixels high
            const int differing = differingPixels(shot.image, expected, expected.rect());
            QVERIFY2(differing == 0,
                     qPrintable(QString::asprintf("the screen is not %s %d: %d pixels differ",
                                                  qUtf8Printable(letter), number, differing)));
        }
        QVERIFY2(seen >= 3, qPrintable(QString::asprintf("letter %d seen %d times", i + 1, seen)));
    }
    qInfo().noquote() << summary;
}

// At twice the pixels per point the window, its letter and its number grow together.
void EndToEndTest::scaledScreenScalesLetterAndNumberTogether()
{
    GameProcess game(gamePath(), {QStringLiteral("QT_SCALE_FACTOR=2")});
    const WId window = waitForMainWindow();
    QVERIFY2(window, "no game window");
    QCOMPARE(windowGeometry(window).size(), clientSize * 2);
    // Its place scales too, which puts its bottom off the 768 rows of the screen.
    QVERIFY(runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowmove"), QString::number(window), QStringLiteral("0"),
                     QStringLiteral("0")}));
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!inkBox(shot = screenshot(window), shot.rect(), isLetterInk).isEmpty(),
                             5000);
    QTRY_VERIFY(!game.events(QStringLiteral("shown")).isEmpty());
    const auto shown = game.events(QStringLiteral("shown"));
    const QString letter = shown.last().detail;
    const int number = shown.last().number;

    QCOMPARE(shot.size(), clientSize * 2);
    const QImage single = drawnLike(letter, number, 1);
    const QRect letterInk = inkBox(shot, shot.rect(), isLetterInk);
    const QRect singleInk = inkBox(single, single.rect(), isLetterInk);
    const QRect twice = numberBox(shot, 2);
    const QRect once = numberBox(single, 1);
    const QString sizes = QString::asprintf(
        "at scale 2: window %dx%d, letter %s %dx%d (%dx%d at 1), number %d %dx%d (%dx%d at 1)",
        shot.width(), shot.height(), qUtf8Printable(letter), letterInk.width(), letterInk.height(),
        singleInk.width(), singleInk.height(), number, twice.width(), twice.height(), once.width(),
        once.height());
    QVERIFY2(std::abs(letterInk.width() - 2 * singleInk.width()) <= 4
                 && std::abs(letterInk.height() - 2 * singleInk.height()) <= 4,
             qPrintable(sizes));
    QVERIFY(std::abs(letterInk.center().x() - 2 * singleInk.center().x()) <= 4);
    QVERIFY(std::abs(letterInk.center().y() - 2 * singleInk.center().y()) <= 4);

    // The number is still in the lower right corner, twice as large.
    QVERIFY2(once.height() >= 6 && std::abs(twice.height() - 2 * once.height()) <= 2
                 && std::abs(twice.width() - 2 * once.width()) <= 3,
             qPrintable(sizes));
    QVERIFY(std::abs((shot.width() - twice.right()) - 2 * (single.width() - once.right())) <= 3);
    QVERIFY(std::abs((shot.height() - twice.bottom()) - 2 * (single.height() - once.bottom()))
            <= 3);
    qInfo().noquote() << sizes;

    // Inside the panel's frame: on screen its line grows to two pixels, off screen it stays one.
    const QImage expected = drawnLike(letter, number, 2);
    const int differing = differingPixels(shot, expected, expected.rect().adjusted(4, 4, -4, -4));
    QVERIFY2(differing == 0, qPrintable(QString::asprintf("%d pixels differ", differing)));
}

// Without its voices the game says so in one message box at a time, keeps drawing its window
// meanwhile, and tries again once the box is closed.
void EndToEndTest::missingVoicesAreReportedOneAtATime()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString copy = scratch.filePath(QStringLiteral("lepetaika"));
    QVERIFY(QFile::copy(QFileInfo(gamePath()).canonicalFilePath(), copy));
    QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral("chars"))));

    GameProcess game(copy);
    const WId window = waitForMainWindow();
    QVERIFY2(window, "no game window");
    const qint64 appeared = now();

    QString summary = QStringLiteral("reports on screen");
    qint64 closed = appeared;
    for (int report = 1; report <= 3; ++report) {
        QList<WId> boxes;
        QTRY_VERIFY_WITH_TIMEOUT((boxes = reportWindows()).size() == 1, 5000);
        const WId box = boxes.first();
        summary += QString::asprintf(" %lld ms after the %s;", now() - closed,
                                     report == 1 ? "window" : "last was closed");
        // The log line, written before the box is shown, may still be on its way.
        QTRY_COMPARE_WITH_TIMEOUT(int(game.events(QStringLiteral("failed")).size()), report, 2000);
        const auto failed = game.events(QStringLiteral("failed"));
        QVERIFY(failed.last().detail.contains(
            scratch.filePath(QStringLiteral("chars/char%1.wav").arg(failed.last().number))));
        if (report == 1) {
            const qint64 after = now() - appeared;
            QVERIFY2(after > 1500 && after < 3500, qPrintable(QString::number(after)));
        }

        // Over two ticks and more: the same box alone, no new attempt, the window still drawn.
        const QSize size(300 + 40 * report, 200 + 30 * report);
        QVERIFY(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowsize"), QString::number(window),
                         QString::number(size.width()), QString::number(size.height())}));
        const qint64 opened = now();
        while (now() - opened < 4500) {
            QCOMPARE(reportWindows(), QList<WId> {box});
            QVERIFY(game.isRunning());
            QTest::qWait(250);
        }
        QCOMPARE(int(game.events(QStringLiteral("failed")).size()), report);
        // What the box covers of the window is not the window's to show.
        const QRect hidden = windowGeometry(box).translated(-windowGeometry(window).topLeft());
        const QImage shot = screenshot(window);
        QCOMPARE(shot.size(), size);
        const auto shown = game.events(QStringLiteral("shown"));
        QCOMPARE(int(shown.size()), 1); // no new letter while the first is not voiced
        const QImage expected = drawnLike(shown.first().detail, shown.first().number, 1, size);
        const int differing = differingPixels(shot, expected, shot.rect(), hidden);
        QVERIFY2(differing == 0, qPrintable(QString::asprintf("%d pixels differ", differing)));
        QVERIFY(countColour(shot, isVowel(shown.first().detail) ? red : navy) > 300);
        QVERIFY2(QRegion(shot.rect())
                         .subtracted(hidden)
                         .subtracted(QRect(QPoint(0, 0), clientSize))
                         .rectCount()
                     > 0,
                 "nothing of the grown window is in sight");

        // Return on the box closes it; the next tick tries again.
        QVERIFY(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                         QString::number(box), QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(!reportWindows().contains(box), 3000);
        closed = now();
    }
    QVERIFY(game.isRunning());
    qInfo().noquote() << summary;
}

// Natively on Wayland (no X server in this session): the letter on the compositor's screen as
// the game's form draws it, and its voice heard about 2 s later.
void EndToEndTest::letterIsShownAndVoicedOnWayland()
{
    QVERIFY2(!qEnvironmentVariableIsSet("DISPLAY") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY"),
             "run inside tests/harness/session with LEPETAIKA_SESSION_DISPLAY=wayland");
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    // Without decorations the window on screen is the form alone, to compare pixel by pixel.
    GameProcess game(gamePath(),
                     {QStringLiteral("QT_QPA_PLATFORM=wayland"),
                      QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION=1")});
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("shown")).isEmpty(),
                              qPrintable(game.log()), 10000);
    const auto shown = game.events(QStringLiteral("shown")).first();
    const QString letter = shown.detail;
    QCOMPARE(letter.toUpper(), alphabetUpper.at(shown.number));

    // Seen: the letter in its colour, where the window is, every pixel as the form draws it.
    const QImage expected = drawnLike(letter, shown.number, 1);
    const QRect expectedInk = inkBox(expected, expected.rect(), isLetterInk);
    QImage shot;
    QRect ink;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(ink = inkBox(shot = waylandScreenshot(), shot.rect(), isLetterInk)).isEmpty(), 5000);
    QVERIFY2(game.isRunning(), qPrintable(game.log()));
    QCOMPARE(ink.size(), expectedInk.size());
    const QRect window(ink.topLeft() - expectedInk.topLeft(), clientSize);
    QVERIFY2(shot.rect().contains(window), qPrintable(game.log()));
    const QImage onScreen = shot.copy(window);
    const int differing = differingPixels(onScreen, expected, expected.rect());
    QVERIFY2(differing == 0,
             qPrintable(QString::asprintf("the screen is not %s %d: %d pixels differ",
                                          qUtf8Printable(letter), shown.number, differing)));
    QCOMPARE(countColour(shot, isVowel(letter) ? navy : red), 0);

    // Heard: this letter's voice, about 2 s after the letter came.
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("ended")).isEmpty(),
                              qPrintable(game.log()), 10000);
    QTest::qWait(300);
    recording.stop();
    // value(0): an event of number -1 and no file if none came.
    const auto played = game.events(QStringLiteral("playing")).value(0);
    QCOMPARE(played.number, shown.number);
    const auto sounds = recording.sounds();
    QVERIFY2(sounds.size() >= 1, "nothing heard");
    const qint64 onset = sounds[0].first;
    const auto voice = readVoice(played.detail);
    QVERIFY(voice);
    const double like = likeness(recording, onset, *voice);
    const double sinceShown = recording.timeOf(onset) - shown.at;
    const QString summary = QString::asprintf(
        "on Wayland: %s (%d) at %d,%d, voice heard %.0f ms after it, likeness %.3f",
        qUtf8Printable(letter), shown.number, window.x(), window.y(), sinceShown, like);
    QVERIFY2(like > 0.8, qPrintable(summary));
    QVERIFY2(sinceShown > 1800 && sinceShown < 2400, qPrintable(summary));
    qInfo().noquote() << summary;
}

LEPETAIKA_TEST_MAIN(EndToEndTest)
// SDL turns SIGTERM and SIGINT into events of its own unless told not to, and a Qt program never
// reads those: the game would then outlive a logout, `kill` and Ctrl+C.
void EndToEndTest::signalEndsTheGameAtOnce_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
}

void EndToEndTest::signalEndsTheGameAtOnce()
{
    QFETCH(int, signal);
    GameProcess game(gamePath());
    QVERIFY2(waitForMainWindow(), "no game window");
    // Once the first voice plays, SDL's audio is up, and with it whatever it installs.
    QTRY_VERIFY2_WITH_TIMEOUT(!game.events(QStringLiteral("playing")).isEmpty(),
                              qPrintable(game.log()), 5000);
    QVERIFY2(game.endsOnSignal(signal, 1000), qPrintable(game.log()));
}

#include "tst_e2e.moc"
