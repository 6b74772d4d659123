// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/font.h"

#include <QColor>
#include <QFrame>
#include <QString>

// A raised panel that shows one line of text, centred across and down, in its own font colour.
class TPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(int fontPixelHeight READ fontPixelHeight WRITE setFontPixelHeight)
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    explicit TPanel(QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color);

    int fontPixelHeight() const { return font().pixelSize(); }
    void setFontPixelHeight(int pixels) { font::setPixelHeight(*this, pixels); }

    QColor color() const { return palette().color(QPalette::Window); }
    void setColor(const QColor &color);

    // Where the caption is drawn: a band one text line high, centred down in the panel.
    QRect captionBand() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
    QColor m_fontColor = Qt::black;
};
