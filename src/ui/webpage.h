// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>

#include <functional>

class QWidget;

namespace Lepetaika {

// What the game needs of the web page it runs in.
namespace WebPage {

// The language the page is written in (its <html lang>), which the game then speaks.
QLocale language();

// Shows `window` without a frame; Qt for WebAssembly makes it fill the page. The button Qt adds
// for screen readers is named in the page's language.
void show(QWidget &window);

// Calls `start` at the child's first tap, click or key, which the page's own prompt
// (data/web/index.html) waits for, over the window, from before the game has loaded. A browser
// plays no sound before such a gesture, so the lesson and its clock start with it; a gesture made
// while the game loaded starts it at once.
void holdUntilFirstGesture(std::function<void()> start);

} // namespace WebPage

} // namespace Lepetaika
