// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace Lepetaika {

// The raised panel that shows the letter. A letter keeps the panel's font whatever the panel's
// size, cut at the edges of a small window; a fitted text ("Game over") is drawn smaller where
// that font would not let it be seen whole, and grows back to it as the panel grows.
class LetterPanel : public QLabel
{
    Q_OBJECT
public:
    explicit LetterPanel(QWidget *parent = nullptr);

    void showLetter(QChar letter);
    void showFitted(const QString &text);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitText();

    // The font a letter is drawn in, which setFont() sets; font() is the one in use.
    QFont m_letterFont;
    bool m_fitted = false;
    bool m_fitting = false;
};

} // namespace Lepetaika
