#include "protocol/TlsContext.h"

#include "protocol/TLSConfig.h"
#include "protocol/TlsSession.h"

#include <QMutexLocker>

#include <openssl/ssl.h>

#include <cstring>

namespace quenlark {

namespace {

TlsContext *contextOf(SSL *ssl)
{
    return static_cast<TlsContext *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
}

// A client naming another identity gets no key, and so no handshake.
unsigned int serverKey(SSL *ssl, const char *identity, unsigned char *key, unsigned int room)
{
    const TlsContext *context = contextOf(ssl);
    if (!identity || context->identity() != identity || room < unsigned(context->key().size()))
        return 0;
    std::memcpy(key, context->key().constData(), size_t(context->key().size()));
    return unsigned(context->key().size());
}

unsigned int clientKey(SSL *ssl, const char *, char *identity, unsigned int identityRoom, unsigned char *key,
                       unsigned int room)
{
    const TlsContext *context = contextOf(ssl);
    if (identityRoom <= unsigned(context->identity().size()) || room < unsigned(context->key().size()))
        return 0;
    std::memcpy(identity, context->identity().constData(), size_t(context->identity().size()) + 1);
    std::memcpy(key, context->key().constData(), size_t(context->key().size()));
    TlsSession::keyOffered(ssl);
    return unsigned(context->key().size());
}

} // namespace

TlsContext::TlsContext(QByteArray identity, QByteArray key) : m_identity(std::move(identity)), m_key(std::move(key))
{
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_server);
    SSL_CTX_free(m_client);
}

ssl_ctx_st *TlsContext::server()
{
    QMutexLocker locker(&m_lock);
    if (!m_server)
        m_server = make(TlsSide::server);
    return m_server;
}

ssl_ctx_st *TlsContext::client()
{
    QMutexLocker locker(&m_lock);
    if (!m_client)
        m_client = make(TlsSide::client);
    return m_client;
}

ssl_ctx_st *TlsContext::make(TlsSide side)
{
    SSL_CTX *context = SSL_CTX_new(side == TlsSide::server ? TLS_server_method() : TLS_client_method());
    if (!context)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(context, TLSConfig::cipherName.toLatin1().constData());
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    // A connection that waits (a peer thinking over its handshake, a
    // controller between commands) holds no record buffers, some 34 KB.
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_app_data(context, this);
    if (side == TlsSide::server)
        SSL_CTX_set_psk_server_callback(context, serverKey);
    else
        SSL_CTX_set_psk_client_callback(context, clientKey);
    return context;
}

} // namespace quenlark
