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
class VoicePlayer;

// One lesson: a random letter at a time, voiced on the tick after it is shown; the next letter
// comes on the first tick that finds the voice ended; after five minutes no more letters. It
// tells its view what to show through its signals and plays the voices on the player it is
// given. Its own timers drive it, or a test's clock through tick() and end().
class Lesson : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds tickInterval {2000};
    static constexpr std::chrono::milliseconds duration {5 * 60 * 1000};

    enum class Clock { Timers, Manual };

    // The player plays the voices and must outlive the lesson.
    explicit Lesson(VoicePlayer &player, Clock clock = Clock::Timers, QObject *parent = nullptr);
    ~Lesson() override;

    // The game's directory, as the file system's bytes: its chars/ holds the voices.
    QByteArray baseDir() const { return m_baseDir; }
    void setBaseDir(const QByteArray &dir) { m_baseDir = dir; }
    void seed(uint64_t value) { m_random.seed(value); }
    // Only the letters `drawable` accepts are drawn while it accepts some (the web page's voices
    // still on their way); with all accepted, or none, the draw is the same as without it.
    void setDrawable(std::function<bool(int number)> drawable) { m_drawable = std::move(drawable); }

    // Shows the first letter, due to be voiced, and starts the clock.
    void start();
    // Draws and shows the next letter; the next tick voices it.
    void nextLetter();
    // One tick of the letter clock: voices the letter that is due, or shows the next once its
    // voice has ended. What the player throws is reported and this letter tried again next tick.
    void tick();
    // The lesson's time is up: no more letters; a voice still playing runs to its end. Again
    // after that, it changes nothing.
    void end();
    // The lesson is over at once (its window closes): no tick and no voice from now on.
    void stop();

    bool isRunning() const { return m_state == State::Running; }
    VoicePlayer &player() const { return m_player; }

    // The letter on show: its place in the alphabet, its case and its Windows-1251 code.
    int letterNumber() const { return m_number; }
    bool isLowerCase() const { return m_lowerCase; }
    uint8_t charCode() const { return m_charCode; }
    QChar letter() const;
    bool isVoiceDue() const { return m_voiceDue; }
    // The generator's state: the same state draws the same letters.
    const RandomSource &random() const { return m_random; }

signals:
    void letterChanged(QChar letter, int number, bool vowel);
    void finished();

private:
    enum class State { Ready, Running, Over, Stopped };

    void voiceOrMoveOn();
    int drawNumber();

    VoicePlayer &m_player;
    QTimer *m_letterTimer = nullptr;
    QTimer *m_lessonTimer = nullptr;
    const int m_tickSite;
    const int m_endSite;
    State m_state = State::Ready;

    QByteArray m_baseDir; // the file system's bytes
    uint8_t m_number = 0;
    bool m_lowerCase = false;
    uint8_t m_charCode = 0;
    bool m_voiceDue = false;
    RandomSource m_random;
    std::function<bool(int number)> m_drawable;
};
