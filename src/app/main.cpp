#include "app/Clock.h"
#include "app/SettingsModel.h"
#include "ui/ApplicationPictures.h"
#include "ui/SystemCloseRequests.h"
#include "ui/TForm1.h"
#include "ui/TallycordApplication.h"
#include "watchdog/TForm2.h"

int main(int argc, char* argv[]) {
    // Before anything else, so that a request to end the program during start-up waits for
    // the event loop and the save instead of ending it unsaved.
    SystemCloseRequests closeRequests;
    TallycordApplication app(argc, argv);
    TallycordApplication::setWindowIcon(ApplicationIcon());
    // The program ends when the main window closes, not when the last box shown over a window
    // hidden in the tray closes.
    TallycordApplication::setQuitOnLastWindowClosed(false);

    SettingsModel settings;
    SystemClock clock;
    TForm1 form1(settings, clock, TallycordApplication::applicationFilePath());
    TForm2 form2(settings, form1.WatchdogHost(), clock, &form1);
    form1.SetWatchdogWindow(&form2);

    closeRequests.Listen([&form1] { form1.close(); });

    form1.ShowAtStart();
    return TallycordApplication::exec();
}
