// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/lesson.h"

#include "core/handler.h"
#include "game/alphabet.h"
#include "game/cyclelog.h"
#include "game/paths.h"
#include "sound/voiceplayer.h"

#include <QTimer>

#include <chrono>
#include <vector>

Lesson::Lesson(VoicePlayer &player, Clock clock, QObject *parent)
    : QObject(parent), m_player(player), m_tickSite(handler::newSite()),
      m_endSite(handler::newSite())
{
    if (clock == Clock::Manual)
        return;
    // Precise timers: the coarse default may be 5 % off, which is a tenth of a second a letter.
    m_letterTimer = new QTimer(this);
    m_letterTimer->setTimerType(Qt::PreciseTimer);
    m_letterTimer->setInterval(tickInterval);
    connect(m_letterTimer, &QTimer::timeout, this, &Lesson::tick);

    m_lessonTimer = new QTimer(this);
    m_lessonTimer->setTimerType(Qt::PreciseTimer);
    m_lessonTimer->setInterval(duration);
    connect(m_lessonTimer, &QTimer::timeout, this, &Lesson::end);
}

Lesson::~Lesson() = default;

void Lesson::start()
{
    if (m_state != State::Ready)
        return;
    m_random.seed(uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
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
    return alphabet::toUnicode(m_charCode);
}

void Lesson::nextLetter()
{
    // Letter first, case second, from the one generator: every letter and case equally likely.
    m_number = uint8_t(drawNumber());
    m_lowerCase = m_random.below(50) < 25;
    m_charCode = alphabet::charCode(m_number, m_lowerCase);
    LOG_CYCLE() << "shown " << m_number << ' ' << QString(letter());
    emit letterChanged(letter(), m_number, alphabet::isVowel(m_number));
}

int Lesson::drawNumber()
{
    std::vector<int> numbers;
    for (int number = 0; m_drawable && number < alphabet::letterCount; ++number) {
        if (m_drawable(number))
            numbers.push_back(number);
    }
    if (numbers.empty())
        return m_random.below(alphabet::letterCount);
    // All accepted, this is the draw without a filter.
    return numbers[size_t(m_random.below(int(numbers.size())))];
}

void Lesson::tick()
{
    if (m_state != State::Running)
        return;
    handler::run(m_tickSite, [this] { voiceOrMoveOn(); });
}

// What the player throws, opening, starting or retrying a voice that failed after it opened,
// ends this tick: it is reported, and the same letter is tried again on the next.
void Lesson::voiceOrMoveOn()
{
    if (m_voiceDue) {
        m_player.setFileName(paths::soundFileOf(m_baseDir, m_number));
        m_player.open();
        m_player.play();
        LOG_CYCLE() << "playing " << m_number << ' ' << m_player.fileName();
        m_voiceDue = false;
    }

    m_player.retryFailedOpen();
    if (m_player.position() == m_player.length()) {
        LOG_CYCLE() << "ended " << m_number;
        m_voiceDue = true;
    }

    if (m_voiceDue)
        nextLetter();
}

// Its timer goes on after the first end, whose later ticks change nothing that can be seen.
void Lesson::end()
{
    if (m_state != State::Running && m_state != State::Over)
        return;
    handler::run(m_endSite, [this] {
        m_state = State::Over;
        if (m_letterTimer)
            m_letterTimer->stop();
        LOG_CYCLE() << "game over";
        emit finished();
    });
}

void Lesson::stop()
{
    m_state = State::Stopped;
    if (m_letterTimer) {
        m_letterTimer->stop();
        m_lessonTimer->stop();
    }
    m_player.close();
}
