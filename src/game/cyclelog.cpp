// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/cyclelog.h"

namespace Lepetaika {

Q_LOGGING_CATEGORY(lcCycle, "lepetaika.cycle", QtWarningMsg)

} // namespace Lepetaika
