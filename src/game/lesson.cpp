// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/lesson.h"

#include "game/alphabet.h"
#include "game/cyclelog.h"
#include "game/paths.h"
#include "sound/voiceplayer.h"

#include <QTimer>

#include <chrono>
#include <vector>

namespace Lepetaika {

Lesson::Lesson(VoicePlayer &player, Clock clock, LessonIntervals intervals, QObject *parent)
    : QObject(parent), m_player(player)
{
    connect(&m_player, &VoicePlayer::heard, this, [this] {
        m_voiceHeard = true;
        emit voiceHeard();
    });
    connect(&m_player, &VoicePlayer::finished, this, [this] { m_voiceEnded = true; });
    connect(&m_player, &VoicePlayer::failed, this, &Lesson::voiceFailedToPlay);

    if (clock == Clock::Manual)
        return;
    // Precise timers: the coarse default may be 5 % off, which is a tenth of a second a letter.
    m_letterTimer = new QTimer(this);
    m_letterTimer->setTimerType(Qt::PreciseTimer);
    m_letterTimer->setInterval(intervals.tick);
    connect(m_letterTimer, &QTimer::timeout, this, &Lesson::tick);

    m_lessonTimer = new QTimer(this);
    m_lessonTimer->setTimerType(Qt::PreciseTimer);
    m_lessonTimer->setSingleShot(true);
    m_lessonTimer->setInterval(intervals.duration);
    connect(m_lessonTimer, &QTimer::timeout, this, &Lesson::end);
}

Lesson::~Lesson() = default;

void Lesson::seed(uint64_t value)
{
    m_random.seed(value);
    m_seeded = true;
}

void Lesson::start()
{
    if (m_state != State::Ready)
        return;
    if (!m_seeded)
        seed(uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    m_state = State::Running;
    nextLetter();
    m_voiceDue = true;
    if (m_letterTimer) {
        m_letterTimer->start();
        m_lessonTimer->start();
    }
}

QChar Lesson::letter() const
{
    return m_letter;
}

void Lesson::nextLetter()
{
    // Letter first, case second, from the one generator: every letter and case equally likely.
    m_number = uint8_t(drawNumber());
    m_lowerCase = m_random.coinFlip();
    m_letter = Alphabet::letter(m_number, m_lowerCase);
    LOG_CYCLE() << "shown " << m_number << ' ' << QString(letter());
    emit letterChanged(letter(), m_number, Alphabet::isVowel(m_number));
}

int Lesson::drawNumber()
{
    std::vector<int> numbers;
    for (int number = 0; m_drawable && number < Alphabet::letterCount; ++number) {
        if (m_drawable(number))
            numbers.push_back(number);
    }
    if (numbers.empty())
        return m_random.below(Alphabet::letterCount);
    // All accepted, this is the draw without a filter.
    return numbers[size_t(m_random.below(int(numbers.size())))];
}

void Lesson::tick()
{
    if (m_state != State::Running)
        return;
    if (m_voiceDue) {
        m_voiceDue = false;
        m_voiceHeard = false;
        m_voiceEnded = false;
        m_player.setSource(Paths::soundFileOf(m_baseDir, m_number));
        m_player.play();
        // Set again by voiceFailedToPlay() from within play(), which cppcheck does not follow.
        // cppcheck-suppress knownConditionTrueFalse
        if (m_voiceDue)
            return; // failed at once: the same letter again at the next tick
        LOG_CYCLE() << "playing " << m_number << ' ' << m_player.source();
    }
    if (m_voiceEnded) {
        LOG_CYCLE() << "ended " << m_number;
        m_voiceDue = true;
        nextLetter();
    }
}

// A voice heard in part counts as voiced; one that was not heard is played again.
void Lesson::voiceFailedToPlay(const QString &text)
{
    if (m_state == State::Stopped)
        return;
    if (m_voiceHeard)
        m_voiceEnded = true;
    else
        m_voiceDue = true;
    emit voiceFailed(text);
}

void Lesson::end()
{
    if (m_state != State::Running)
        return;
    m_state = State::Over;
    if (m_letterTimer) {
        m_letterTimer->stop();
        m_lessonTimer->stop();
    }
    LOG_CYCLE() << "game over";
    emit finished();
}

void Lesson::stop()
{
    m_state = State::Stopped;
    if (m_letterTimer) {
        m_letterTimer->stop();
        m_lessonTimer->stop();
    }
    m_player.stop();
}

} // namespace Lepetaika
