// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace Lepetaika {

namespace Fonts {

// Gives `widget`'s own font a character height of `pixels`, as a form description states font
// sizes; Qt's designer forms only know point sizes.
void setPixelHeight(QWidget &widget, int pixels);

} // namespace Fonts

} // namespace Lepetaika
