#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

// Expands a date/time format text for the given moment. The format language is the program's
// own (not Qt's): letters match without regard to case and a run of one letter is one specifier.
//
//   d dd ddd dddd ddddd dddddd   day, zero-padded day, short/long day name, short/long date
//   m mm mmm mmmm                month, zero-padded month, short/long month name;
//                                m and mm right after an h specifier are minutes instead
//   yy yyyy                      two-digit / four-digit year (three or more y give four)
//   h hh                         hour (12-hour clock when an am/pm marker follows)
//   n nn  s ss  z zzz            minutes, seconds, milliseconds
//   t tt  c                      short/long time; short date plus long time unless midnight
//   am/pm a/p ampm               12-hour marker: the letters as written / the locale's texts
//   : /                          the locale's time and date separators
//   "text" 'text'                copied without the quotes
//
// Names and separators come from the locale; every other character is copied unchanged.
QString FormatDateTime(QStringView format, const QDateTime& when,
                       const QLocale& locale = QLocale::system());

// The length of the specifier that starts at pos in format: a run of one of the letters above, an
// am/pm marker, or a ":" or "/" separator. 0 when the character there is copied as it is, or
// opens quoted text.
qsizetype DateTimeSpecifierLength(QStringView format, qsizetype pos);
