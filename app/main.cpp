// Corvinel: start-up. High-DPI scaling of the window is Qt 6's default, so
// nothing needs switching on here.
#include "app/BuildSettings.h"
#include "app/CorvinelApplication.h"
#include "system/SystemRegionalSettings.h"
#include "ui/TfrmMain.h"

int main(int argc, char** argv)
{
    corvinel::CorvinelApplication app(argc, argv);
    return app.run([] { return std::make_unique<corvinel::TfrmMain>(corvinel::BuildSettings(), &corvinel::LocalNow); });
}
