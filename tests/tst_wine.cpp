// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows build as a child meets it, under Wine (tools/windows/test runs it inside
// tests/harness/session): LEPETAIKA_GAME starts the Windows game, LEPETAIKA_WIN_BASEDIR is the
// folder it should find itself in, as Windows writes it, and LEPETAIKA_VOICES the same voices'
// folder as this system reads it. Seen and heard with the Linux end-to-end tests' harness.
#include "testmain.h"

#include "e2eharness.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace e2e;

class WineTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowsGameIsShownAndVoicedInTurn();
    void windowsGameWithoutSinkReportsThenPlaysOnceOneIsThere();
};

void WineTest::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY") && qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run inside tests/harness/session");
    QVERIFY2(QFileInfo(gamePath()).isExecutable(), qPrintable(gamePath()));
    QVERIFY2(gameWindows().isEmpty(), "the display already shows a game");
}

namespace {
// The Windows game's voice of `number` as it names it, and the same file here.
QString windowsVoiceName(int number)
{
    return qEnvironmentVariable("LEPETAIKA_WIN_BASEDIR")
        + QStringLiteral("\\chars\\char%1.wav").arg(number);
}
QString voiceHere(int number)
{
    return qEnvironmentVariable("LEPETAIKA_VOICES") + QStringLiteral("/char%1.wav").arg(number);
}
} // namespace

// What Windows draws differs in its detail from Linux (another style, another rasteriser), so
// the screen is read for what a child sees: the letter in its colour. What is heard must be the
// shown letter's file, 2 s after the letter, and the next voice 4 s after it.
void WineTest::windowsGameIsShownAndVoicedInTurn()
{
    constexpr int letters = 3;
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    GameProcess game(gamePath());
    const WId window = waitForMainWindow();
    QVERIFY2(window, qPrintable(QStringLiteral("no game window; its log: ") + game.log()));

    QString summary;
    // The first letter's screenshot, before its voice has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!game.events(QStringLiteral("shown")).isEmpty(), 5000);
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!inkBox(shot = screenshot(window), shot.rect(), isLetterInk).isEmpty(),
                             5000);
    const QString first = game.events(QStringLiteral("shown")).first().detail;
    const QColor colour = isVowel(first) ? red : navy;
    const int inked = countColour(shot, colour);
    QVERIFY2(inked > 500, qPrintable(QString::asprintf("%d pixels of the letter's colour", inked)));
    QCOMPARE(countColour(shot, colour == red ? navy : red), 0);
    const QRect ink = inkBox(shot, shot.rect(), isLetterInk);
    summary += QString::asprintf("window %dx%d, %s in %s, %d pixels, %dx%d; ", shot.width(),
                                 shot.height(), qUtf8Printable(first),
                                 colour == red ? "red" : "navy", inked, ink.width(), ink.height());

    QTRY_VERIFY_WITH_TIMEOUT(game.events(QStringLiteral("ended")).size() >= letters
                                 || !game.events(QStringLiteral("failed")).isEmpty(),
                             30000);
    QVERIFY2(game.events(QStringLiteral("failed")).isEmpty(), qPrintable(game.log()));
    QTest::qWait(300);
    recording.stop();
    QVERIFY2(game.isRunning(), qPrintable(game.log()));

    const auto shown = game.events(QStringLiteral("shown"));
    const auto playing = game.events(QStringLiteral("playing"));
    const auto sounds = recording.sounds();
    QVERIFY2(
        int(sounds.size()) >= letters && int(playing.size()) >= letters,
        qPrintable(QString::asprintf("%d sounds heard; log: ", int(sounds.size())) + game.log()));
    for (int i = 0; i < letters; ++i) {
        const int number = shown[i].number;
        QCOMPARE(playing[i].number, number);
        QCOMPARE(playing[i].detail, windowsVoiceName(number));
        const auto voice = readVoice(voiceHere(number));
        QVERIFY(voice);
        const Recording::Sound &sound = sounds[size_t(i)];
        const double like = likeness(recording, sound.first, *voice);
        QVERIFY2(like > 0.8,
                 qPrintable(QString::asprintf("voice %d is unlike char%d.wav: %.3f", i + 1, number,
                                              like)));
        const double sinceShown = recording.timeOf(sound.first) - shown[i].at;
        QVERIFY2(
            sinceShown > 1800 && sinceShown < 2500,
            qPrintable(QString::asprintf("voice %d %.0f ms after its letter", i + 1, sinceShown)));
        summary += QString::asprintf("%s(%d) heard %.0f ms after shown, likeness %.3f",
                                     qUtf8Printable(shown[i].detail), number, sinceShown, like);
        if (i > 0) {
            const double apart
                = recording.timeOf(sound.first) - recording.timeOf(sounds[size_t(i - 1)].first);
            QVERIFY2(
                std::abs(apart - 4000) < 150,
                qPrintable(QString::asprintf("voice %d %.0f ms after the last", i + 1, apart)));
            summary += QString::asprintf(", %.0f ms after the last", apart);
        }
        summary += QStringLiteral("; ");
    }
    qInfo().noquote() << summary;
}

// With no sink the open fails like any other: a report, no crash. Once a sink is there the voice
// comes by itself, with nobody pressing OK.
void WineTest::windowsGameWithoutSinkReportsThenPlaysOnceOneIsThere()
{
    const auto pactl
        = [](const QStringList &arguments) { return runTool(QStringLiteral("pactl"), arguments); };
    QVERIFY(pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
    QTRY_VERIFY(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                    .value_or("x")
                    .trimmed()
                    .isEmpty());

    GameProcess game(gamePath());
    const WId window = waitForMainWindow();
    QVERIFY2(window, qPrintable(game.log()));
    // Wine gives a message box no dialog type: it is the game's other window.
    const auto reports = [window] {
        QList<WId> others = gameWindows();
        others.removeAll(window);
        return others;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!reports().isEmpty(), 6000);
    const auto failed = game.events(QStringLiteral("failed"));
    QVERIFY2(!failed.isEmpty(), qPrintable(game.log()));
    QVERIFY2(failed.first().detail.contains(QStringLiteral("no audio output device")),
             qPrintable(failed.first().detail));
    QTest::qWait(3000); // more ticks go by: still running, no letter drawn anew
    QVERIFY(game.isRunning());
    QCOMPARE(int(game.events(QStringLiteral("shown")).size()), 1);
    QCOMPARE(int(reports().size()), 1);

    QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=lepetaika")}));
    const qint64 loaded = now();
    Recording recording;
    QVERIFY2(recording.start(), "parec records nothing");
    // Nobody presses OK: the voice of the letter that failed comes by itself, the box goes, and
    // the game goes on to the next letter, whose voice is recorded whole.
    QTRY_VERIFY_WITH_TIMEOUT(game.events(QStringLiteral("playing")).size() >= 2, 12000);
    QTest::qWait(1500);
    recording.stop();
    QVERIFY(game.isRunning());
    const auto playing = game.events(QStringLiteral("playing"));
    const qint64 heardFirst = playing.first().at - loaded;
    // The very letter that could not be voiced: the first, the only one shown until then.
    QCOMPARE(playing.first().number, game.events(QStringLiteral("shown")).first().number);
    QVERIFY(reports().isEmpty());
    const int number = playing.at(1).number;
    const auto voice = readVoice(voiceHere(number));
    QVERIFY(voice);
    const auto sounds = recording.sounds();
    QVERIFY(!sounds.empty());
    const auto second = std::min_element(sounds.begin(), sounds.end(), [&](auto x, auto y) {
        return std::abs(recording.timeOf(x.first) - playing.at(1).at)
            < std::abs(recording.timeOf(y.first) - playing.at(1).at);
    });
    const double like = likeness(recording, second->first, *voice);
    QVERIFY2(like > 0.8, qPrintable(QString::asprintf("unlike char%d.wav: %.3f", number, like)));
    qInfo().noquote() << QString::asprintf(
        "report: %s; the failed letter voiced by itself %lld ms after the sink came, the box gone; "
        "the next voice char%d.wav heard (likeness %.3f)",
        qUtf8Printable(failed.first().detail), heardFirst, number, like);
}

LEPETAIKA_TEST_MAIN(WineTest)
#include "tst_wine.moc"
