// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QPointer>

#include <functional>

class QMessageBox;

namespace Lepetaika {

// The game's application object and its error report.
//
// The report is one box, never modal and never more than one: a failure that repeats updates
// the box on screen with the number of attempts that failed in a row, another failure replaces
// its text, and once a voice is heard again the box closes by itself. The game's timers and its
// window go on meanwhile. `notify` is only the last net, for what nobody expected to throw.
class GameApplication : public QApplication
{
    Q_OBJECT
public:
    // Shows one report; the default is the box above. Tests put a recorder here.
    using ReportHandler = std::function<void(const QString &title, const QString &text)>;

    // Called before the application object is made: without a display to open, the program
    // then prints one plain line and ends with status 1, rather than Qt's abort.
    static void guardStartup();

    GameApplication(int &argc, char **argv);
    ~GameApplication() override;

    static GameApplication *instance();

    void setReportHandler(ReportHandler handler);

    // Reports that an attempt failed (the full-stop rule applied to `message`); recovered()
    // ends the report.
    void reportFailure(const QString &message);
    // What failed works again: the report closes.
    void recovered();
    // Reports `message` as a failure that nothing will end but the user.
    void reportError(const QString &message);

    // True from a failure's report until recovered(), whether or not its box is still on
    // screen.
    bool hasOpenFailure() const { return m_failed; }
    // Attempts that failed in a row since the last recovery, or since the user closed the box.
    int failedAttempts() const { return m_attempts; }
    // The report's box, once one has been shown.
    QMessageBox *reportBox() const;

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void report(const QString &message);
    void showBox(const QString &text);

    ReportHandler m_reportHandler;
    QPointer<QMessageBox> m_box;
    bool m_failed = false;
    bool m_recoverable = false; // recovered() ends the failure on show
    int m_attempts = 0;
};

} // namespace Lepetaika
