// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// What the game does and when: each letter shown, each open, play, end and failure of a voice,
// with milliseconds since start. Off by default; QT_LOGGING_RULES="lepetaika.cycle=true" shows it.
Q_DECLARE_LOGGING_CATEGORY(lcCycle)

namespace cyclelog {

// Milliseconds since the program started.
qint64 msSinceStart();

} // namespace cyclelog

#define LOG_CYCLE() qCInfo(lcCycle).noquote().nospace() << cyclelog::msSinceStart() << " ms: "
