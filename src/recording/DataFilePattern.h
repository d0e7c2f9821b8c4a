#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <limits>

// An output file path that may name its file by the moment: each part in braces is a date/time
// format of the program's own (see FormatDateTime), e.g. "/var/log/scale/data-{yyyy-mm-dd}.txt"
// gives one file a day. Text outside braces, and a "{" without a closing "}", stay as written.
class DataFilePattern {
public:
    explicit DataFilePattern(QLocale locale = QLocale::system());

    // True when the path names its file through braces; such files are created when missing.
    static bool IsPattern(const QString& path);

    // IsPattern for the path of every packet: the answer for the last path is kept.
    bool Expands(const QString& path);

    // The file for a packet that arrived at msecsSinceEpoch (local time). A path without
    // braces comes back unchanged.
    QString PathFor(const QString& path, int64_t msecsSinceEpoch);

private:
    void Remember(const QString& path);
    QString Expand(const QString& path, int64_t msecsSinceEpoch) const;

    QLocale m_locale;
    // Packets come many to a second: the last expansion serves until its second (or, when the
    // braces may ask for milliseconds, its millisecond) or the path changes.
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
    QString m_path;
    bool m_isPattern = false;
    int64_t m_validFor = kNever;
    int64_t m_unit = 1000;
    QString m_expanded;
};
