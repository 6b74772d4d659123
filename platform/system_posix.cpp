// SPDX-License-Identifier: GPL-3.0-or-later
#include "system.h"

#include <QCoreApplication>

namespace platform {

QString executablePath()
{
    return QCoreApplication::applicationFilePath();
}

void provideFormFonts()
{
    // fontconfig maps "Times New Roman" to the metric-compatible Liberation Serif itself.
}

void routeMessagesToStandardError()
{
    // Qt writes them there already.
}

} // namespace platform
