// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace Lepetaika {

// The platform's log: each failure that the error report shows ("<ms> ms: failed: <message>"),
// as a warning, so that it is on standard error by default.
Q_DECLARE_LOGGING_CATEGORY(lcReport)

namespace EventLog {

// Milliseconds since the program started: the clock of every log line of the game.
qint64 msSinceStart();

} // namespace EventLog

} // namespace Lepetaika
