#pragma once

#include "app/SettingsModel.h"

#include <QDialog>

// The watchdog window: watchdog and mail settings, the test email and the packet count.
class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(SettingsModel& settings, QWidget* parent = nullptr);

private:
    SettingsModel& m_settings;
};
