#pragma once

#include <QString>
#include <utility>

// Reads and writes the store's entry directly, past the class under test. Each call waits for
// its job, at most 20 seconds.
namespace StoreProbe {

// The job's error code (0 when the entry was read) and the text read.
std::pair<int, QString> Read(const QString& service, const QString& key);
int Write(const QString& service, const QString& key, const QString& text);

// Every file under folder whose bytes contain needle, in UTF-8 or UTF-16.
QStringList FilesContaining(const QString& folder, const QString& needle);

}  // namespace StoreProbe
