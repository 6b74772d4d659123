// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QSize>

#include <functional>

class QWidget;

// What the game needs of the web page it runs in.
namespace page {

// The language the page is written in (its <html lang>), which the game then speaks.
QLocale language();

// Sets Qt's scale so that a window of `designed` size fills as much of the page as fits, drawn
// at the device's own resolution. Call before the application is made.
void scaleToFit(QSize designed);

// Shows `window` without a frame; Qt for WebAssembly makes it fill the page.
void show(QWidget &window);

// Keeps `child` as far from its parent's bottom right corner as it is now, however the parent's
// size changes (the form's designed size is not the page's).
void keepInCorner(QWidget &child);

// Calls `start` at the child's first tap, click or key, which the page's own prompt
// (data/web/index.html) waits for, over the window, from before the game has loaded. A browser
// plays no sound before such a gesture, so the lesson and its clock start with it; a gesture made
// while the game loaded starts it at once.
void holdUntilFirstGesture(std::function<void()> start);

} // namespace page
