// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "game/randomsource.h"

#include <QByteArray>
#include <QChar>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

class QTimer;

namespace Lepetaika {

class VoicePlayer;

// The lesson's clock: a tick every `tick`, no more letters after `duration`.
struct LessonIntervals
{
    std::chrono::milliseconds tick {2000};
    std::chrono::milliseconds duration {std::chrono::minutes(5)};
};

// One lesson: a random letter at a time, voiced on the tick after it is shown; the next letter
// comes on the first tick that finds the voice ended; after the lesson's duration no more
// letters. It tells its view and the report what happened through its signals and plays the
// voices on the player it is given. Its own timers drive it, or a test's clock through tick()
// and end().
class Lesson : public QObject
{
    Q_OBJECT
public:
    enum class Clock : std::uint8_t { Timers, Manual };

    // The player plays the voices and must outlive the lesson.
    explicit Lesson(VoicePlayer &player, Clock clock = Clock::Timers,
                    LessonIntervals intervals = {}, QObject *parent = nullptr);
    ~Lesson() override;

    // The game's directory, as the file system's bytes: its chars/ holds the voices.
    const QByteArray &baseDir() const { return m_baseDir; }
    void setBaseDir(const QByteArray &dir) { m_baseDir = dir; }
    // Draws the letters from `value` on, rather than from the time start() is called.
    void seed(uint64_t value);
    // Only the letters `drawable` accepts are drawn while it accepts some (the web page's voices
    // still on their way); with all accepted, or none, the draw is the same as without it.
    void setDrawable(std::function<bool(int number)> drawable) { m_drawable = std::move(drawable); }

    // Shows the first letter, due to be voiced, and starts the clock.
    void start();
    // Draws and shows the next letter; the next tick voices it.
    void nextLetter();
    // One tick of the letter clock: voices the letter that is due, or shows the next once its
    // voice has ended. A voice that fails before it is heard is tried again at the next tick.
    void tick();
    // The lesson's time is up: no more letters; a voice still playing runs to its end. Only
    // once: after that, it changes nothing.
    void end();
    // The lesson is over at once (its window closes): no tick and no voice from now on.
    void stop();

    bool isRunning() const { return m_state == State::Running; }

    // The letter on show: its place in the alphabet, its case and the letter itself.
    int letterNumber() const { return m_number; }
    bool isLowerCase() const { return m_lowerCase; }
    QChar letter() const;
    bool isVoiceDue() const { return m_voiceDue; }
    // The generator's state: the same state draws the same letters.
    const RandomSource &random() const { return m_random; }

signals:
    void letterChanged(QChar letter, int number, bool vowel);
    void finished();
    // The voice of the letter could not be played: `text` says why, without its full stop.
    void voiceFailed(const QString &text);
    // A voice has reached the speakers.
    void voiceHeard();

private:
    enum class State : std::uint8_t { Ready, Running, Over, Stopped };

    void voiceFailedToPlay(const QString &text);
    int drawNumber();

    VoicePlayer &m_player;
    QTimer *m_letterTimer = nullptr;
    QTimer *m_lessonTimer = nullptr;
    State m_state = State::Ready;
    bool m_seeded = false;

    QByteArray m_baseDir; // the file system's bytes
    uint8_t m_number = 0;
    bool m_lowerCase = false;
    QChar m_letter;
    bool m_voiceDue = false;
    bool m_voiceHeard = false;
    bool m_voiceEnded = false;
    RandomSource m_random;
    std::function<bool(int number)> m_drawable;
};

} // namespace Lepetaika
