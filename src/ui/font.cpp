// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/font.h"

#include <QWidget>

namespace Lepetaika {

namespace Fonts {

void setPixelHeight(QWidget &widget, int pixels)
{
    QFont f = widget.font();
    f.setPixelSize(pixels);
    widget.setFont(f);
}

} // namespace Fonts

} // namespace Lepetaika
