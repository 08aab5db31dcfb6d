/*
 * Holds one PSK identity and key, and builds the GnuTLS priorities and credentials from them on
 * first use. During a handshake GnuTLS calls serverKey or clientKey, which reach the context
 * through the TlsSession and hand out copies of its bytes. The context must outlive sessions using
 * its credentials, because GnuTLS keeps the pointer and does not copy them.
 */
#include "protocol/TlsContext.h"

#include "protocol/TlsSession.h"

#include <QMutexLocker>

#include <gnutls/gnutls.h>

#include <cstring>

namespace quenlark {

namespace {

// TLS_PSK_WITH_AES_128_GCM_SHA256 alone, in TLS 1.2 alone.
constexpr char priorityText[] = "NONE:+VERS-TLS1.2:+PSK:+AES-128-GCM:+AEAD:+COMP-NULL:+SIGN-ALL";

// Uses GnuTLS's allocator because GnuTLS frees these buffers itself.
bool copyInto(gnutls_datum_t *datum, const QByteArray &bytes)
{
    datum->data = static_cast<unsigned char *>(gnutls_malloc(size_t(bytes.size())));
    if (!datum->data)
        return false;
    std::memcpy(datum->data, bytes.constData(), size_t(bytes.size()));
    datum->size = unsigned(bytes.size());
    return true;
}

// A client naming another identity gets no key, and so no handshake.
int serverKey(gnutls_session_t session, const gnutls_datum_t *identity, gnutls_datum_t *key)
{
    TlsSession &tls = TlsSession::of(session);
    const QByteArray &ours = tls.context().identity();
    // Comparing sizes first keeps memcmp within both buffers and rejects a mere prefix of our
    // identity.
    if (identity->size != unsigned(ours.size()) || std::memcmp(identity->data, ours.constData(), identity->size) != 0) {
        // A failed copy below also returns -1, so this mark is what tells a refusal apart.
        tls.markIdentityRefused();
        return -1;
    }
    return copyInto(key, tls.context().key()) ? 0 : -1;
}

int clientKey(gnutls_session_t session, gnutls_datum_t *identity, gnutls_datum_t *key)
{
    TlsSession &tls = TlsSession::of(session);
    if (!copyInto(identity, tls.context().identity()))
        return -1;
    if (!copyInto(key, tls.context().key())) {
        // The callback fails as a whole, so the identity copied above must not leak.
        gnutls_free(identity->data);
        return -1;
    }
    // Marked only after both copies succeeded.
    tls.markKeyOffered();
    return 0;
}

} // namespace

TlsContext::TlsContext(QByteArray identity, QByteArray key) : m_identity(std::move(identity)), m_key(std::move(key))
{
}

TlsContext::~TlsContext()
{
    if (m_priorities)
        gnutls_priority_deinit(m_priorities);
    if (m_server)
        gnutls_psk_free_server_credentials(m_server);
    if (m_client)
        gnutls_psk_free_client_credentials(m_client);
}

gnutls_priority_st *TlsContext::priorities()
{
    // Threads may share a context; the lock lets only one of them build the handle.
    QMutexLocker locker(&m_lock);
    // A failure yields null and is not remembered, so the next call tries again.
    if (!m_priorities && gnutls_priority_init(&m_priorities, priorityText, nullptr) < 0)
        m_priorities = nullptr;
    return m_priorities;
}

gnutls_psk_server_credentials_st *TlsContext::server()
{
    QMutexLocker locker(&m_lock);
    if (!m_server && gnutls_psk_allocate_server_credentials(&m_server) == 0)
        gnutls_psk_set_server_credentials_function2(m_server, serverKey);
    return m_server;
}

gnutls_psk_client_credentials_st *TlsContext::client()
{
    QMutexLocker locker(&m_lock);
    if (!m_client && gnutls_psk_allocate_client_credentials(&m_client) == 0)
        gnutls_psk_set_client_credentials_function2(m_client, clientKey);
    return m_client;
}

} // namespace quenlark
