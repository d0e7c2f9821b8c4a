#include "recording/DataFilePattern.h"

#include "base/FormatDateTime.h"
#include "recording/SameText.h"

#include <QDateTime>

namespace {

// Where the braces of a pattern start and end, or -1 when there are none from `from` on.
struct Braces {
    qsizetype open = -1;
    qsizetype close = -1;
};

Braces NextBraces(const QString& path, qsizetype from) {
    const qsizetype open = path.indexOf(u'{', from);
    if (open < 0) {
        return {};
    }
    const qsizetype close = path.indexOf(u'}', open + 1);
    return close < 0 ? Braces{} : Braces{open, close};
}

// Whether any braces might ask for milliseconds ("z"); a quoted z only costs caching.
bool MayUseMilliseconds(const QString& path) {
    for (Braces b = NextBraces(path, 0); b.open >= 0; b = NextBraces(path, b.close + 1)) {
        const QStringView format = QStringView(path).mid(b.open + 1, b.close - b.open - 1);
        if (format.contains(u'z', Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

int64_t FloorDiv(int64_t value, int64_t unit) {
    return value >= 0 ? value / unit : -((-value + unit - 1) / unit);
}

}  // namespace

DataFilePattern::DataFilePattern(QLocale locale) : m_locale(std::move(locale)) {}

bool DataFilePattern::IsPattern(const QString& path) {
    return NextBraces(path, 0).open >= 0;
}

bool DataFilePattern::Expands(const QString& path) {
    Remember(path);
    return m_isPattern;
}

QString DataFilePattern::PathFor(const QString& path, int64_t msecsSinceEpoch) {
    Remember(path);
    if (!m_isPattern) {
        return m_expanded;
    }
    const int64_t slot = FloorDiv(msecsSinceEpoch, m_unit);
    if (slot != m_validFor) {
        m_validFor = slot;
        m_expanded = Expand(path, msecsSinceEpoch);
    }
    return m_expanded;
}

void DataFilePattern::Remember(const QString& path) {
    if (SameText(path, m_path)) {
        return;
    }
    m_path = path;
    m_isPattern = IsPattern(path);
    m_unit = MayUseMilliseconds(path) ? 1 : 1000;
    m_validFor = kNever;
    m_expanded = path;
}

QString DataFilePattern::Expand(const QString& path, int64_t msecsSinceEpoch) const {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
    QString out;
    qsizetype copied = 0;
    for (Braces b = NextBraces(path, 0); b.open >= 0; b = NextBraces(path, b.close + 1)) {
        out += QStringView(path).mid(copied, b.open - copied);
        out +=
            FormatDateTime(QStringView(path).mid(b.open + 1, b.close - b.open - 1), when, m_locale);
        copied = b.close + 1;
    }
    out += QStringView(path).mid(copied);
    return out;
}
