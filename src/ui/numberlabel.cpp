// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/numberlabel.h"

NumberLabel::NumberLabel(QWidget *parent) : QLabel(parent)
{
    setMargin(0);
    setIndent(0);
}

void NumberLabel::setNumber(int number)
{
    setText(QString::number(number));
    fitToText();
}

void NumberLabel::fitToText()
{
    const QFontMetrics metrics = fontMetrics();
    const QSize fitted(metrics.horizontalAdvance(text()), metrics.height());
    QRect frame = geometry();
    if (alignment() & Qt::AlignRight)
        frame.setLeft(frame.right() + 1 - fitted.width());
    else
        frame.setWidth(fitted.width());
    frame.setHeight(fitted.height());
    setGeometry(frame);
}
