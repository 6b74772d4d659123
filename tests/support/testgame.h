// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The game as its entry composes it, for tests that play it tick by tick: its voices in a
// temporary directory, its error reports recorded instead of shown.
#include "fakeaudiooutput.h"
#include "wavewriter.h"

#include "app/application.h"
#include "game/lesson.h"
#include "game/paths.h"
#include "sound/voiceplayer.h"
#include "ui/letterwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

namespace Lepetaika {

// A game directory whose chars/ holds the 33 voices, each written by `makeVoice(path, n)`.
struct GameDir
{
    using VoiceMaker = std::function<bool(const QString &path, int number)>;

    // One frame a millisecond keeps the voices small and the sums plain.
    static constexpr int rate = 1000;

    // All 33 voices `voiceMs` long.
    explicit GameDir(int voiceMs)
        : GameDir([voiceMs](const QString &path, int) {
              return WaveWriter::writeTone(path, voiceMs, rate);
          })
    { }

    explicit GameDir(const VoiceMaker &makeVoice)
    {
        ok = QDir(dir.path()).mkdir(QStringLiteral("chars"));
        for (int n = 0; n < 33 && ok; ++n)
            ok = makeVoice(voice(n), n);
    }

    // With the system's separators, as the game's own directory is.
    QString path() const { return QDir::toNativeSeparators(dir.path()); }
    QString voice(int n) const
    {
        return QFile::decodeName(Paths::soundFileOf(QFile::encodeName(path()), uint8_t(n)));
    }

    QTemporaryDir dir;
    bool ok = true;
};

// A lesson with its window and its report connected as main() connects them, started, whose
// player plays on a fake output that the test lets run, or on `realOutput`: a widget test must
// not reach the desktop's sound server. With the manual clock only tick() and end() move it on,
// however long a test waits.
struct Game
{
    explicit Game(const QString &baseDir = QString(),
                  std::unique_ptr<AudioOutput> realOutput = nullptr,
                  Lesson::Clock clock = Lesson::Clock::Timers, LessonIntervals intervals = {})
    {
        if (!realOutput) {
            auto fakeOutput = std::make_unique<FakeAudioOutput>();
            output = fakeOutput.get();
            realOutput = std::move(fakeOutput);
        }
        player = std::make_unique<VoicePlayer>(std::move(realOutput));
        lesson = std::make_unique<Lesson>(*player, clock, intervals);
        GameApplication *app = GameApplication::instance();
        QObject::connect(lesson.get(), &Lesson::voiceFailed, app, &GameApplication::reportFailure);
        QObject::connect(lesson.get(), &Lesson::voiceHeard, app, &GameApplication::recovered);
        window = std::make_unique<LetterWindow>(*lesson);
        lesson->setBaseDir(QFile::encodeName(baseDir));
        lesson->start();
    }

    void tick() { lesson->tick(); }
    void end() { lesson->end(); }
    // Lets `time` pass on the fake output, and what it told arrive.
    int64_t play(std::chrono::milliseconds time)
    {
        const int64_t played = output->advance(time);
        QCoreApplication::processEvents();
        framesHeard += played;
        return played;
    }

    // Ticks once, then lets the 2 s until the next tick play on the fake output. Says what the
    // tick did: "v" voiced the letter, "n" drew the next one, "-" nothing. Only a draw moves the
    // generator on, so "n" means a letter was drawn, even one that equals the last.
    QString step()
    {
        using namespace std::chrono_literals;
        const int starts = output->startCount;
        const RandomSource random = lesson->random();
        tick();
        QString did;
        if (output->startCount > starts)
            did += u'v';
        if (!(lesson->random() == random))
            did += u'n';
        play(2000ms);
        return did.isEmpty() ? QStringLiteral("-") : did;
    }

    FakeAudioOutput *output = nullptr; // null on a real output
    int64_t framesHeard = 0; // of every voice step() let play
    std::unique_ptr<VoicePlayer> player;
    std::unique_ptr<Lesson> lesson;
    std::unique_ptr<LetterWindow> window;
};

// Records the error reports instead of showing a box; the report starts with no failure open.
struct ReportRecorder
{
    ReportRecorder()
    {
        GameApplication::instance()->recovered();
        GameApplication::instance()->setReportHandler(
            [this](const QString &title, const QString &text) {
                titles << title;
                texts << text;
                if (whileShown)
                    whileShown();
            });
    }
    ~ReportRecorder() { GameApplication::instance()->setReportHandler({}); }

    ReportRecorder(const ReportRecorder &) = delete;
    ReportRecorder &operator=(const ReportRecorder &) = delete;

    QStringList titles, texts;
    std::function<void()> whileShown;
};

} // namespace Lepetaika
