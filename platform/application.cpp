// SPDX-License-Identifier: GPL-3.0-or-later
#include "application.h"

#include "errortext.h"

#include <QMessageBox>
#include <QScopedValueRollback>

#include <exception>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) { }

TApplication::~TApplication() = default;

TApplication *TApplication::instance()
{
    // Null before the application object exists, or when it is of another class.
    return qobject_cast<TApplication *>(QCoreApplication::instance());
}

void TApplication::setTitle(const QString &title)
{
    m_title = title;
    setApplicationDisplayName(title);
}

void TApplication::setReportHandler(ReportHandler handler)
{
    // An empty handler brings back the message box, so showException always has something to call.
    m_reportHandler = handler ? std::move(handler) : &TApplication::showMessageBox;
}

void TApplication::showException(const QString &message)
{
    // A depth, not a flag: the box runs its own event loop, where a timer tick may throw too. The
    // second report takes the depth from 1 to 2 and back to 1, so isReporting() stays true for the
    // first.
    QScopedValueRollback reporting(m_reportDepth, m_reportDepth + 1);
    m_reportHandler(m_title, errortext::withFullStop(message));
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showException(QString::fromUtf8(error.what()));
    } catch (...) {
        showException(tr("Unknown error"));
    }
    // After a report the event counts as not handled.
    return false;
}

void TApplication::showMessageBox(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}
