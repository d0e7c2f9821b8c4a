/*
 * Reaches the system keychain through QtKeychain jobs, bypassing the class under test, and
 * searches a folder tree for files holding a given text. Read and Write each build a job on the
 * stack and hand it to RunJob, which runs it synchronously by waiting on its finished signal.
 */
#include "StoreProbe.h"

#include <qt6keychain/keychain.h>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

namespace StoreProbe {

namespace {

int RunJob(QKeychain::Job& job) {
    // The job lives on the caller's stack, so it must not delete itself once finished.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    if (!finished.wait(20000)) {
        // A timeout returns -1, apart from the job's own error codes.
        return -1;
    }
    return job.error();
}

}  // namespace

std::pair<int, QString> Read(const QString& service, const QString& key) {
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    const int error = RunJob(job);
    return {error, job.textData()};
}

int Write(const QString& service, const QString& key, const QString& text) {
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    job.setTextData(text);
    return RunJob(job);
}

QStringList FilesContaining(const QString& folder, const QString& needle) {
    const QByteArray utf8 = needle.toUtf8();
    // The needle's UTF-16 code units as raw bytes in host order, to find stores that keep text as
    // UTF-16.
    const QByteArray utf16(reinterpret_cast<const char*>(needle.utf16()), needle.size() * 2);
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        if (bytes.contains(utf8) || bytes.contains(utf16)) {
            found << file.fileName();
        }
    }
    return found;
}

}  // namespace StoreProbe
