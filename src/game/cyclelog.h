// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/eventlog.h"

#include <QLoggingCategory>

namespace Lepetaika {

// What the game does and when: each letter shown, each voice played and ended, with milliseconds
// since start (failures are logged by the platform's report). Off by default;
// QT_LOGGING_RULES="lepetaika.cycle=true" shows it.
Q_DECLARE_LOGGING_CATEGORY(lcCycle)

#define LOG_CYCLE() qCInfo(lcCycle).noquote().nospace() << EventLog::msSinceStart() << " ms: "

} // namespace Lepetaika
