#pragma once

#include <QObject>
#include <QString>
#include <functional>

// The system's protected credential store: one secret per service and key. Each operation
// starts and returns at once; its callback runs later from the event loop, at most once, and
// not after the context object is gone. A store that never answers never calls back. One file
// per system.
namespace SecretStore {

enum class Result { Done, NotFound, Failed };

using Callback = std::function<void(Result result, const QString& secret)>;

void Read(QObject* context, const QString& service, const QString& key, Callback done);
void Write(QObject* context, const QString& service, const QString& key, const QString& secret,
           Callback done);
void Remove(QObject* context, const QString& service, const QString& key, Callback done);

}  // namespace SecretStore
