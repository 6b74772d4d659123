// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/numberlabel.h"

namespace Lepetaika {

// Shows an integer as plain decimal digits, with no margin or indent widening the label.
NumberLabel::NumberLabel(QWidget *parent) : QLabel(parent)
{
    setMargin(0);
    setIndent(0);
}

void NumberLabel::setNumber(int number)
{
    setText(QString::number(number));
}

} // namespace Lepetaika
