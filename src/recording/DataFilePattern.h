#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <limits>

// An output file path that may name its file by the moment, e.g.
// "/var/log/scale/data-{yyyy-mm-dd}.txt" gives one file a day. A part in braces is a date/time
// format of the program's own (see FormatDateTime) only when it is made of nothing but specifiers,
// separators (any character that is neither a letter nor a digit) and quoted text, with at least
// one specifier letter:
// "{project}" or "{2}" are plain text, as are braces that do not close and braces around
// braces (only the innermost pair can be a format). Whatever a format writes that would
// split the path or is no part of a Windows file name (the locale's "/" and ":" separators,
// a "/" in quoted text, ...) is written as "-", so a format never makes a folder.
class DataFilePattern {
public:
    explicit DataFilePattern(QLocale locale = QLocale::system());

    // True when the path names its file through a date/time format in braces; such files are
    // created when missing.
    static bool IsPattern(const QString& path);

    // IsPattern for the path of every packet: the answer for the last path is kept.
    bool Expands(const QString& path);

    // The file for a packet that arrived at msecsSinceEpoch (local time). A path without a
    // format comes back unchanged.
    QString PathFor(const QString& path, int64_t msecsSinceEpoch);

    // Where a format stands in a path: the positions of its braces.
    struct Format {
        qsizetype open = -1;
        qsizetype close = -1;
    };

private:
    void Remember(const QString& path);
    QString Expand(const QString& path, int64_t msecsSinceEpoch) const;

    QLocale m_locale;
    // Packets come many to a second: the last expansion serves until its second (or, when the
    // formats may ask for milliseconds, its millisecond) or the path changes.
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
    QString m_path;
    QList<Format> m_formats;
    int64_t m_validFor = kNever;
    int64_t m_unit = 1000;
    QString m_expanded;
};
