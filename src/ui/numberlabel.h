// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/font.h"

#include <QLabel>

// A label for a number that fits itself to each new one. Right-justified, it keeps its right edge
// where it is, so a number in a corner stays in the corner as it grows or shrinks.
class NumberLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(int fontPixelHeight READ fontPixelHeight WRITE setFontPixelHeight)
public:
    explicit NumberLabel(QWidget *parent = nullptr);

    void setNumber(int number);

    int fontPixelHeight() const { return font().pixelSize(); }
    void setFontPixelHeight(int pixels) { font::setPixelHeight(*this, pixels); }

private:
    void fitToText();
};
