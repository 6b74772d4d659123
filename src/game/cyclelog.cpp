// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/cyclelog.h"

Q_LOGGING_CATEGORY(lcCycle, "lepetaika.cycle", QtWarningMsg)
