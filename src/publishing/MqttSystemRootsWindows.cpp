#include "publishing/MqttSystemRoots.h"

#include <windows.h>
// wincrypt.h comes before OpenSSL's headers, which take back the names it defines.
#include <wincrypt.h>

#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <memory>

namespace {

struct StoreClose {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// Every certificate of the system's "ROOT" store goes into trusted. One that OpenSSL cannot
// read is left out.
void AddSystemRoots(X509_STORE* trusted) {
    const std::unique_ptr<void, StoreClose> roots(CertOpenSystemStoreW(0, L"ROOT"));
    if (!roots) {
        return;
    }
    // Each call frees the certificate before; the last one returns none.
    for (PCCERT_CONTEXT entry = CertEnumCertificatesInStore(roots.get(), nullptr); entry != nullptr;
         entry = CertEnumCertificatesInStore(roots.get(), entry)) {
        const unsigned char* der = entry->pbCertEncoded;
        const std::unique_ptr<X509, CertificateFree> certificate(
            d2i_X509(nullptr, &der, long(entry->cbCertEncoded)));
        if (certificate) {
            X509_STORE_add_cert(trusted, certificate.get());
        }
    }
}

// The broker's certificate must name host: as an address when host is one, else as a name
// (a wildcard only for a whole label).
bool CheckName(SSL_CTX* context, const QByteArray& host) {
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_ip_asc(param, host.constData()) == 1 ||
           X509_VERIFY_PARAM_set1_host(param, host.constData(), size_t(host.size())) == 1;
}

}  // namespace

int UseSystemRoots(mosquitto* mosq, const QByteArray& host) {
    const std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    int rc = MOSQ_ERR_TLS;
    if (context && !host.isEmpty() && CheckName(context.get(), host) &&
        SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) == 1) {
        AddSystemRoots(SSL_CTX_get_cert_store(context.get()));
        // No callback: a certificate that fails the check ends the handshake.
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
        // The client keeps a reference of its own, and uses the context as it is: none of the
        // library's own settings (its roots, its name check) are added to it.
        rc = mosquitto_void_option(mosq, MOSQ_OPT_SSL_CTX, context.get());
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_int_option(mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        }
    }
    // What the set-up left in this thread's error queue (a host that is no address, a root
    // that is there twice) would show in the reason of the next failed handshake.
    ERR_clear_error();
    return rc;
}
