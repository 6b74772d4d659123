// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/eventlog.h"

#include <QElapsedTimer>

namespace Lepetaika {

Q_LOGGING_CATEGORY(lcReport, "lepetaika.report")

namespace EventLog {

namespace {
// Started while the program loads, before anything of the game runs.
const QElapsedTimer startClock = [] {
    QElapsedTimer clock;
    clock.start();
    return clock;
}();
} // namespace

qint64 msSinceStart()
{
    return startClock.elapsed();
}

} // namespace EventLog

} // namespace Lepetaika
