// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/handler.h"

#include "core/eventlog.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <atomic>
#include <exception>
#include <utility>

// Runs each handler's body inside one try block and turns the outcome into a call of the current
// reporter. A failure is logged first, so it leaves a trace even with no reporter set.
Q_LOGGING_CATEGORY(lcReport, "lepetaika.report")

namespace handler {
namespace {
Reporter *currentReporter = nullptr;
int runningSite = 0; // GUI thread only, as every handler
} // namespace

void setReporter(Reporter *reporter)
{
    currentReporter = reporter;
}

int newSite()
{
    static std::atomic<int> sites = 0;
    // Counts from 1, which keeps 0 free for "outside of every handler".
    return ++sites;
}

int currentSite()
{
    return runningSite;
}

void run(int site, const std::function<void()> &body)
{
    QString failure;
    try {
        const int outer = std::exchange(runningSite, site);
        // Restores the outer site on return and on a throw, so handlers can nest; failed()
        // therefore runs with the outer site current, succeeded() still with this one.
        const auto restore = qScopeGuard([outer] { runningSite = outer; });
        body();
        if (currentReporter)
            currentReporter->succeeded(site);
        return;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QCoreApplication::translate("GameApplication", "Unknown error");
    }
    qCWarning(lcReport).noquote().nospace()
        << eventlog::msSinceStart() << " ms: failed: " << failure;
    if (currentReporter)
        currentReporter->failed(site, failure);
}

} // namespace handler
