// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <random>

namespace Lepetaika {

// The game's one pseudo-random generator. Seeded once per run; tests seed it themselves.
class RandomSource
{
public:
    void seed(uint64_t value) { m_engine.seed(value); }

    // An integer spread evenly over [0, bound).
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_engine); }
    // True or false, each as likely.
    bool coinFlip() { return below(2) == 1; }

    // Two generators in the same state draw the same numbers from here on.
    bool operator==(const RandomSource &) const = default;

private:
    std::mt19937_64 m_engine;
};

} // namespace Lepetaika
