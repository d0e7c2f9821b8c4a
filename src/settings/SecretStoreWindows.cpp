#include "settings/SecretStore.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

#include <string>

// The Credential Manager of the signed-in user: a generic credential named
// "<service>/<key>", kept on this computer, holding the secret as UTF-16 text.
namespace {

std::wstring TargetName(const QString& service, const QString& key) {
    return (service + u'/' + key).toStdWString();
}

SecretStore::Result ResultOfFailure() {
    return GetLastError() == ERROR_NOT_FOUND ? SecretStore::Result::NotFound
                                             : SecretStore::Result::Failed;
}

// The system answers at once; the answer is still handed over from the event loop, as every
// store's is.
void Answer(QObject* context, SecretStore::Callback done, SecretStore::Result result,
            QString secret = {}) {
    QMetaObject::invokeMethod(
        context,
        [done = std::move(done), result, secret = std::move(secret)] { done(result, secret); },
        Qt::QueuedConnection);
}

}  // namespace

namespace SecretStore {

void Read(QObject* context, const QString& service, const QString& key, Callback done) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(TargetName(service, key).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        Answer(context, std::move(done), ResultOfFailure());
        return;
    }
    const auto* blob = reinterpret_cast<const char16_t*>(credential->CredentialBlob);
    QString secret =
        QString::fromUtf16(blob, static_cast<qsizetype>(credential->CredentialBlobSize / 2));
    CredFree(credential);
    Answer(context, std::move(done), Result::Done, std::move(secret));
}

void Write(QObject* context, const QString& service, const QString& key, const QString& secret,
           Callback done) {
    std::wstring target = TargetName(service, key);
    // The user name only labels the credential, and is limited far shorter than its target
    // name, which a key holding a settings file's path may need.
    std::wstring user = key.left(CRED_MAX_USERNAME_LENGTH).toStdWString();
    std::wstring blob = secret.toStdWString();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
    const bool written = CredWriteW(&credential, 0);
    const Result result = written ? Result::Done : Result::Failed;
    SecureZeroMemory(blob.data(), blob.size() * sizeof(wchar_t));
    Answer(context, std::move(done), result);
}

void Remove(QObject* context, const QString& service, const QString& key, Callback done) {
    if (!CredDeleteW(TargetName(service, key).c_str(), CRED_TYPE_GENERIC, 0)) {
        Answer(context, std::move(done), ResultOfFailure());
        return;
    }
    Answer(context, std::move(done), Result::Done);
}

}  // namespace SecretStore
