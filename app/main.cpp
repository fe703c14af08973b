// SPDX-License-Identifier: GPL-3.0-or-later
// Corvinel: start-up. High-DPI scaling of the window is Qt 6's default, so
// nothing needs switching on here. The one place that picks the real
// network, certificate readers and clock for the window.
#include "app/CorvinelApplication.h"
#include "config/BuildSettings.h"
#include "net/NetServices.h"
#include "system/LocalClock.h"
#include "ui/MainWindow.h"

int main(int argc, char** argv)
{
    corvinel::CorvinelApplication app(argc, argv);
    return app.run([] {
        const corvinel::Settings settings = corvinel::BuildSettings();
        return std::make_unique<corvinel::MainWindow>(settings, corvinel::NetServices(corvinel::NetModule::ForProgram(),
                                                                                      settings, &corvinel::LocalNow,
                                                                                      &corvinel::LocalWallClock));
    });
}
