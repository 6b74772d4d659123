// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmmain.h"
#include "platform/application.h"
#include "platform/audiooutput.h"

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    app.setTitle(QStringLiteral("Лепетайка"));

    TfrmMain window(makeSystemAudioOutput());
    frmMain = &window;
    window.show();
    return app.exec();
}
