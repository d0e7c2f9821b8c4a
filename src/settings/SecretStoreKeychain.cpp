#include "settings/SecretStore.h"

#include <qt6keychain/keychain.h>

namespace {

SecretStore::Result ResultOf(QKeychain::Error error) {
    switch (error) {
        case QKeychain::NoError:
            return SecretStore::Result::Done;
        case QKeychain::EntryNotFound:
            return SecretStore::Result::NotFound;
        default:
            return SecretStore::Result::Failed;
    }
}

void Start(QKeychain::Job* job, const QString& key, QObject* context, SecretStore::Callback done) {
    // The job deletes itself once it has finished. One that never finishes is left to run:
    // deleting it while the store still works on it would hand the store a dangling job.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done = std::move(done)](QKeychain::Job* finished) {
                         const auto* read =
                             qobject_cast<const QKeychain::ReadPasswordJob*>(finished);
                         done(ResultOf(finished->error()), read ? read->textData() : QString());
                     });
    job->start();
}

}  // namespace

namespace SecretStore {

void Read(QObject* context, const QString& service, const QString& key, Callback done) {
    Start(new QKeychain::ReadPasswordJob(service), key, context, std::move(done));
}

void Write(QObject* context, const QString& service, const QString& key, const QString& secret,
           Callback done) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setTextData(secret);
    Start(job, key, context, std::move(done));
}

void Remove(QObject* context, const QString& service, const QString& key, Callback done) {
    Start(new QKeychain::DeletePasswordJob(service), key, context, std::move(done));
}

}  // namespace SecretStore
