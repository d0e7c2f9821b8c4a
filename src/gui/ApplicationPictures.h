#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures, drawn at run time: the application and tray icon, and the
// envelope of the main window's email indicator.
QIcon ApplicationIcon();
// The application icon whose lamp shows a state instead: lit in the given colour, ringed so
// that it stands out at 16 pixels on any panel.
QIcon MarkedApplicationIcon(const QColor& mark);
QPixmap EmailIndicatorPicture();
