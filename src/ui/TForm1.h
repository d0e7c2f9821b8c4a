#pragma once

#include "app/SettingsModel.h"

#include <QMainWindow>

class TForm2;

// The main window.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(SettingsModel& settings, QWidget* parent = nullptr);

    // The watchdog window is made after the main window; until then packets skip its count.
    void SetWatchdogWindow(TForm2* form2) { m_form2 = form2; }

private:
    void FormCreate();

    SettingsModel& m_settings;
    TForm2* m_form2 = nullptr;
};
