// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace Lepetaika {

// The system's text for a Windows error code, in the user's language, without a full stop.
QString systemErrorText(unsigned long code);

} // namespace Lepetaika
