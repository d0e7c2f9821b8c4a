/*
 * Holds the entry's two paths and lists its arguments: the program, then "--settings" and the file
 * only when one was named.
 */
#include "settings/AutostartEntry.h"

AutostartEntry::AutostartEntry(QString program, QString settingsFile)
    : m_program(std::move(program)), m_settingsFile(std::move(settingsFile)) {}

QStringList AutostartEntry::Arguments() const {
    QStringList arguments{m_program};
    if (!m_settingsFile.isEmpty()) {
        arguments << QStringLiteral("--settings") << m_settingsFile;
    }
    return arguments;
}
