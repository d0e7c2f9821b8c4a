#include "app/Clock.h"
#include "app/SettingsModel.h"
#include "ui/TForm1.h"
#include "ui/TallycordApplication.h"
#include "watchdog/TForm2.h"
#include "watchdog/WatchdogTimer.h"

int main(int argc, char* argv[]) {
    TallycordApplication app(argc, argv);

    SettingsModel settings;
    SystemClock clock;
    TForm1 form1(settings);
    // Interim wiring until the main window hands over its own timer, email indicator and
    // mail sender: a send reports completion at once without sending anything.
    WatchdogTimer timer1;
    TForm2 form2(settings,
                 WatchdogWindowHost{timer1, [](bool) {},
                                    [](const QString&, std::function<void()> done) { done(); }},
                 clock, &form1);
    form1.SetWatchdogWindow(&form2);
    form1.show();
    return TallycordApplication::exec();
}
