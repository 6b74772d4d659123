// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/font.h"

#include <QLabel>

// A label that fits itself to each new caption. Right-justified, it keeps its right edge where
// it is, so a number in a corner stays in the corner as it grows or shrinks.
class TLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ text WRITE setCaption)
    Q_PROPERTY(int fontPixelHeight READ fontPixelHeight WRITE setFontPixelHeight)
public:
    explicit TLabel(QWidget *parent = nullptr);

    void setCaption(const QString &caption);

    int fontPixelHeight() const { return font().pixelSize(); }
    void setFontPixelHeight(int pixels) { font::setPixelHeight(*this, pixels); }

private:
    void fitToText();
};
