// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/handler.h"

#include <QApplication>
#include <QPointer>

#include <functional>

class QMessageBox;

// The game's application object: its title, and the standard error report. It is the reporter
// of the game's handlers (handler.h): whatever a handler throws is reported, and the game goes
// on. `notify` is only the last net, for events that no handler serves.
//
// The report is one box, never modal and never more than one: a failure that repeats updates
// the box on screen (with the number of attempts that failed), another failure replaces its
// text, and once the handler that failed returns normally the box closes by itself. The game's
// timers and its window go on meanwhile.
class GameApplication : public QApplication, private handler::Reporter
{
    Q_OBJECT
public:
    // Shows one report; the default is the box above. Tests put a recorder here.
    using ReportHandler = std::function<void(const QString &title, const QString &text)>;

    // Without a display to open, prints one plain line and ends the process with status 1.
    GameApplication(int &argc, char **argv);
    ~GameApplication() override;

    static GameApplication *instance();

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);

    void setReportHandler(ReportHandler handler);

    // Reports `message` (full-stop rule applied) as a failure that no handler will end.
    void reportError(const QString &message);

    // True from a failure's report until the handler that failed returns normally, whether or
    // not its box is still on screen.
    bool hasOpenFailure() const { return m_failedSite != 0; }
    // The report's box, once one has been shown.
    QMessageBox *reportBox() const;

    bool notify(QObject *receiver, QEvent *event) override;

private:
    static int &guardStartup(int &argc);
    void failed(int site, const QString &message) override;
    void succeeded(int site) override;
    void showBox(const QString &text);

    QString m_title;
    ReportHandler m_reportHandler;
    QPointer<QMessageBox> m_box;
    int m_failedSite = 0; // 0: none
    QString m_failedText;
    int m_attempts = 0; // failed in a row since the report was last put before the user
};
