// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "application.h"

#include <QObject>

// Binds `handler` of `receiver` to `signal` of `sender`, as a form description binds an event to
// its handler. Whatever the handler throws is caught right there, before control returns to Qt
// (an exception leaving a slot is undefined behaviour), and shown by the application's report;
// a later call that returns normally tells the report that this failure is over.
template<typename Sender, typename Signal, typename Receiver>
QMetaObject::Connection bindHandler(Sender *sender, Signal signal, Receiver *receiver,
                                    void (Receiver::*handler)())
{
    const int site = TApplication::newHandlerSite();
    return QObject::connect(sender, signal, receiver, [receiver, handler, site] {
        TApplication::runHandler(site, [receiver, handler] { (receiver->*handler)(); });
    });
}
