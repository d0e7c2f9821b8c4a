/*
 * Builds the watchdog dialog over the shared settings and titles it.
 */
#include "watchdog/TForm2.h"

TForm2::TForm2(SettingsModel& settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
    setWindowTitle(QStringLiteral("Watchdog"));
}
