#pragma once

#include <QString>

// The application's title: the executable's file name without its folder and without
// everything from its first ".", with every character after the first in lower case.
// "/opt/Tallycord/Tallycord" and "C:\Tools\TALLYCORD.EXE" both give "Tallycord".
QString ApplicationTitle(const QString& executablePath);

// The text of the general error box: the error's message, with a full stop added when its last
// character sorts after "." (letters and digits do; a blank or a closing bracket does not).
QString ErrorBoxText(const QString& message);
