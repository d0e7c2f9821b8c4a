#include "app/SettingsModel.h"
#include "ui/TForm1.h"
#include "ui/TallycordApplication.h"
#include "watchdog/TForm2.h"

int main(int argc, char* argv[]) {
    TallycordApplication app(argc, argv);

    SettingsModel settings;
    TForm1 form1(settings);
    TForm2 form2(settings, &form1);
    form1.SetWatchdogWindow(&form2);
    form1.show();
    return TallycordApplication::exec();
}
