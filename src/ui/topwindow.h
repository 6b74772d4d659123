// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>

class QWidget;

namespace Lepetaika {

namespace TopWindow {

// Moves `window` to its designed place where that keeps it whole on its screen, and otherwise
// just far enough to fit; a window larger than the screen's free area (a small screen at a large
// scale factor) is first made as small as that area.
void placeOnScreen(QWidget *window, QPoint designed);

// Ends the application when another program destroys the window (rather than closing it): left
// alone, the game would go on, invisible, speaking its letters.
void quitWhenDestroyedFromOutside(QWidget *window);

} // namespace TopWindow

} // namespace Lepetaika
