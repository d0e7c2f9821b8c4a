/*
 * Builds the main window with its title and marks the shared settings initialized once, at
 * construction.
 */
#include "ui/TForm1.h"

TForm1::TForm1(SettingsModel& settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings) {
    setWindowTitle(QStringLiteral("Tallycord"));
    FormCreate();
}

void TForm1::FormCreate() {
    if (m_settings.Initialized) {
        return;
    }
    m_settings.Initialized = true;
}
