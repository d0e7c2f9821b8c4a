#include "app/Clock.h"
#include "app/SettingsModel.h"
#include "ui/ApplicationPictures.h"
#include "ui/SystemCloseRequests.h"
#include "ui/TForm1.h"
#include "ui/TallycordApplication.h"
#include "watchdog/TForm2.h"

int main(int argc, char* argv[]) {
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

    SystemCloseRequests closeRequests;
    closeRequests.OnCloseRequested = [&form1] { form1.close(); };

    form1.ShowAtStart();
    return TallycordApplication::exec();
}
