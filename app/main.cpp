// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmmain.h"
#include "platform/application.h"
#include "platform/audiooutput.h"
#include "platform/form.h"
#include "platform/system.h"
#include "platform/topwindow.h"
#include "platform/translations.h"

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    // Beside the real executable, as its voices are.
    translations::install(app,
                          QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
    app.setTitle(QStringLiteral("Лепетайка"));
    // The application id of the desktop entry, the AppStream data and the icons.
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.lepetaika.Lepetaika"));

    int status = 0;
    {
        const auto window = CreateForm(frmMain, makeSystemAudioOutput());
        topwindow::quitWhenDestroyedFromOutside(window.get());
        window->show();
        status = app.exec();
    }
    return platform::endProcess(status);
}
