// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/letterpanel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace Lepetaika {

namespace {
// Room kept clear on each side of a fitted text, as a share of the panel: the glyphs' ink may
// reach a little past their advance, and a scaled screen rounds the text's width up.
constexpr double fittedMargin = 0.04;

bool fits(const QFont &font, const QString &text, QSize room)
{
    const QFontMetrics metrics(font);
    const int width = std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).width());
    return width <= room.width() && metrics.height() <= room.height();
}
} // namespace

LetterPanel::LetterPanel(QWidget *parent) : QLabel(parent), m_letterFont(font()) { }

void LetterPanel::showLetter(QChar letter)
{
    m_fitted = false;
    setText(QString(letter));
    fitText();
}

void LetterPanel::showFitted(const QString &text)
{
    m_fitted = true;
    setText(text);
    fitText();
}

void LetterPanel::changeEvent(QEvent *event)
{
    // A font set from outside (the form, a style) is the letter's; the fitted one is ours.
    if (event->type() == QEvent::FontChange && !m_fitting) {
        m_letterFont = font();
        fitText();
    }
    QLabel::changeEvent(event);
}

void LetterPanel::resizeEvent(QResizeEvent *event)
{
    fitText();
    QLabel::resizeEvent(event);
}

void LetterPanel::fitText()
{
    QFont chosen = m_letterFont;
    const QRect contents = contentsRect();
    const int margin = int(contents.width() * fittedMargin);
    const QSize room = contents.adjusted(margin, 0, -margin, 0).size();
    if (m_fitted && !fits(chosen, text(), room)) {
        // The text's size grows with the font's, so one division comes close; the loop then
        // takes off what rounding left over.
        const QFontMetrics metrics(m_letterFont);
        const double share = std::min(double(room.width()) / metrics.horizontalAdvance(text()),
                                      double(room.height()) / metrics.height());
        int pixels = std::max(1, int(m_letterFont.pixelSize() * share));
        chosen.setPixelSize(pixels);
        while (pixels > 1 && !fits(chosen, text(), room))
            chosen.setPixelSize(--pixels);
    }
    if (chosen == font())
        return;
    m_fitting = true;
    setFont(chosen);
    m_fitting = false;
}

} // namespace Lepetaika
