// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/panel.h"

#include <QPainter>

// Draws one line of text over a raised frame: the caption and font colour setters keep a changed
// value and schedule a repaint, and paintEvent() draws from what they kept.
TPanel::TPanel(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // Without this a child widget leaves its background unfilled, and setColor() would not show.
    setAutoFillBackground(true);
}

void TPanel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    setAccessibleName(caption);
    update();
}

void TPanel::setFontColor(const QColor &color)
{
    if (color == m_fontColor)
        return;
    m_fontColor = color;
    update();
}

void TPanel::setColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

QRect TPanel::captionBand() const
{
    const QRect inside = contentsRect();
    const int lineHeight = fontMetrics().height();
    return {inside.left(), inside.top() + (inside.height() - lineHeight) / 2, inside.width(),
            lineHeight};
}

void TPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect band = captionBand();
    painter.setClipRect(band);
    painter.setPen(m_fontColor);
    painter.drawText(band, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, m_caption);
}
