// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

#include <functional>

// The game's application object: its title, and the standard error report that any exception
// escaping an event handler ends in, so that one failed tick never ends the game.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    // Shows one report; the default is a modal message box. Tests put a recorder here.
    using ReportHandler = std::function<void(const QString &title, const QString &text)>;

    TApplication(int &argc, char **argv);
    ~TApplication() override;

    static TApplication *instance();

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    void setReportHandler(ReportHandler handler);

    // Shows the error report for `message` (full-stop rule applied) and returns once it is closed.
    void showException(const QString &message);

    // True while an error report is on screen.
    bool isReporting() const { return m_reportDepth > 0; }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    static void showMessageBox(const QString &title, const QString &text);

    QString m_title;
    ReportHandler m_reportHandler = &TApplication::showMessageBox;
    int m_reportDepth = 0;
};
