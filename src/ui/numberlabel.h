// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/font.h"

#include <QLabel>

namespace Lepetaika {

// A label for a number, as wide as the number it shows: its layout puts it where the form says
// and keeps its right edge there as the number grows or shrinks.
class NumberLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(int fontPixelHeight READ fontPixelHeight WRITE setFontPixelHeight)
public:
    explicit NumberLabel(QWidget *parent = nullptr);

    void setNumber(int number);

    int fontPixelHeight() const { return font().pixelSize(); }
    void setFontPixelHeight(int pixels) { Fonts::setPixelHeight(*this, pixels); }
};

} // namespace Lepetaika
