// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include "core/errortext.h"
#include "core/eventlog.h"
#include "system/system.h"

#include <QMessageBox>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace Lepetaika {

namespace {

// Messages that come while the application object is made. Qt ends a program that finds no
// display with a fatal message and an abort, after warnings that advise reinstalling it.
struct StartupMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<StartupMessage> startupMessages;
QtMessageHandler previousHandler = nullptr;

void startupHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        // Not translated: there is no application object to translate with.
        std::fputs("lepetaika: no graphical display could be opened (DISPLAY or WAYLAND_DISPLAY "
                   "names none that answers); the game needs one to show its letters\n",
                   stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
    startupMessages.push_back({type, context.category ? context.category : "", text});
}

} // namespace

void GameApplication::guardStartup()
{
    previousHandler = qInstallMessageHandler(&startupHandler);
}

GameApplication::GameApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The display is open: the messages held back meanwhile go where they would have gone.
    qInstallMessageHandler(previousHandler);
    for (const StartupMessage &message : startupMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    startupMessages.clear();
    System::routeMessagesToStandardError();
    System::provideGameFonts();
}

GameApplication::~GameApplication()
{
    delete m_box;
}

GameApplication *GameApplication::instance()
{
    return qobject_cast<GameApplication *>(QCoreApplication::instance());
}

void GameApplication::setReportHandler(ReportHandler handler)
{
    m_reportHandler = std::move(handler);
}

void GameApplication::reportFailure(const QString &message)
{
    m_recoverable = true;
    report(message);
}

void GameApplication::reportError(const QString &message)
{
    m_recoverable = false;
    report(message);
}

void GameApplication::report(const QString &message)
{
    qCWarning(lcReport).noquote().nospace()
        << EventLog::msSinceStart() << " ms: failed: " << message;
    const QString text = ErrorText::withFullStop(message);
    m_attempts = m_failed ? m_attempts + 1 : 1;
    m_failed = true;
    if (m_reportHandler)
        m_reportHandler(applicationDisplayName(), text);
    else
        showBox(text);
}

void GameApplication::recovered()
{
    if (!m_failed || !m_recoverable)
        return;
    m_failed = false;
    m_attempts = 0;
    if (m_box)
        m_box->hide();
}

void GameApplication::showBox(const QString &text)
{
    if (!m_box) {
        m_box = new QMessageBox(QMessageBox::Critical, applicationDisplayName(), text,
                                QMessageBox::Ok);
        // Not modal: the game tries again while it is up, and its window can still be closed,
        // which ends the game whatever this box does.
        m_box->setWindowModality(Qt::NonModal);
        m_box->setAttribute(Qt::WA_QuitOnClose, false);
        // Closed by the user, the box counts afresh when the failure brings it back.
        connect(m_box, &QDialog::finished, this, [this] { m_attempts = 0; });
    }
    m_box->setWindowTitle(applicationDisplayName());
    m_box->setText(text);
    m_box->setInformativeText(
        m_attempts > 1 ? tr("This has now failed %n times in a row.", nullptr, m_attempts)
                       : QString());
    m_box->show();
}

bool GameApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        reportError(QString::fromUtf8(error.what()));
    } catch (...) {
        reportError(tr("Unknown error"));
    }
    return false;
}

QMessageBox *GameApplication::reportBox() const
{
    return m_box;
}

} // namespace Lepetaika
