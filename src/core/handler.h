// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

// The game's event handlers, each with a site number: whatever one throws is caught right there,
// before control returns to Qt (an exception leaving a slot is undefined behaviour), and handed
// to the reporter; a later call of the same site that returns normally tells the reporter that
// this failure is over.
namespace handler {

// Where failures go: the application's report.
class Reporter
{
public:
    virtual void failed(int site, const QString &message) = 0;
    virtual void succeeded(int site) = 0;

protected:
    ~Reporter() = default;
};

// The reporter of every site from now on; null logs failures only.
void setReporter(Reporter *reporter);

// A number for one handler, which tells its failures from others'.
int newSite();
// The site whose handler is running now; 0 outside of every handler.
int currentSite();
// Calls `body` as the handler of `site`.
void run(int site, const std::function<void()> &body);

} // namespace handler
