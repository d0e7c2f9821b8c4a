#pragma once

#include <QString>

// Equal texts, found in constant time when both are copies of one string (a setting read
// again for every packet) and by comparing them otherwise.
inline bool SameText(const QString& a, const QString& b) {
    return (a.isSharedWith(b) && a.constData() == b.constData() && a.size() == b.size()) || a == b;
}
