// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/letterwindow.h"

#include "ui_letterwindow.h"

#include "game/lesson.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/topwindow.h"

#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace {
const QColor vowelColour(255, 0, 0); // red
const QColor consonantColour(0, 0, 128); // navy
} // namespace

TfrmMain::TfrmMain(Lesson &lesson, QWidget *parent) : QWidget(parent), m_lesson(lesson)
{
    Ui::frmMain form;
    form.setupUi(this);
    PanelChar = form.PanelChar;
    Label1 = form.Label1;
    // The form's place (uic sets only the size of a top-level widget), where it fits.
    topwindow::placeOnScreen(this, QPoint(192, 124));
    QIcon icon;
    // Small sizes only: every size is decoded and sent to the window system before the window
    // first shows, and the desktop takes larger ones from the installed icon theme.
    for (int size : {32, 64}) {
        // Qt's own PNG reader, told the format: asked to find it out, the reader first loads
        // every image-format plugin of the system, which costs the start-up milliseconds.
        QImageReader reader(QStringLiteral(":/icons/lepetaika-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    setWindowIcon(icon);

    connect(&lesson, &Lesson::letterChanged, this, &TfrmMain::showLetter);
    connect(&lesson, &Lesson::finished, this, &TfrmMain::showGameOver);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::closeEvent(QCloseEvent *event)
{
    m_lesson.stop();
    QWidget::closeEvent(event);
}

void TfrmMain::showLetter(QChar letter, int number, bool vowel)
{
    PanelChar->setCaption(QString(letter));
    PanelChar->setFontColor(vowel ? vowelColour : consonantColour);
    Label1->setCaption(QString::number(number));
    Label1->setAccessibleName(tr("Letter number %1").arg(number));
}

void TfrmMain::showGameOver()
{
    PanelChar->setCaption(QStringLiteral("Game over"));
}
