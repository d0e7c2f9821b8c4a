#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures, drawn at run time: the application and tray icon, and the
// envelope of the main window's email indicator.
QIcon ApplicationIcon();
QPixmap EmailIndicatorPicture();
