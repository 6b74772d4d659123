// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/application.h"

#include <QTest>

namespace Lepetaika {

// Like QTEST_MAIN, but on the game's own application object, so the error report is the real one.
#define LEPETAIKA_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        GameApplication::guardStartup();                                                           \
        GameApplication app(argc, argv);                                                           \
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Лепетайка"));                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

} // namespace Lepetaika
