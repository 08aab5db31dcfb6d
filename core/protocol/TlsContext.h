#pragma once

#include <QByteArray>
#include <QMutex>

#include <memory>

struct ssl_ctx_st;

namespace quenlark {

// Which end of a connection a TLS state is for.
enum class TlsSide { client, server };

// The OpenSSL contexts of one pre-shared key, one per role, each made the
// first time it is needed and then shared by every connection of that role:
// making a context costs more than the handshake itself, and its memory
// would otherwise come with each connection. TLS 1.2 only, the single cipher
// PSK-AES128-GCM-SHA256, no certificates, no tickets or compression.
class TlsContext {
public:
    TlsContext(QByteArray identity, QByteArray key);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    // Null when OpenSSL cannot make one (out of memory).
    ssl_ctx_st *server();
    ssl_ctx_st *client();

    const QByteArray &identity() const { return m_identity; }
    const QByteArray &key() const { return m_key; }

private:
    ssl_ctx_st *make(TlsSide side);

    QByteArray m_identity;
    QByteArray m_key;
    QMutex m_lock;
    ssl_ctx_st *m_server = nullptr;
    ssl_ctx_st *m_client = nullptr;
};

} // namespace quenlark
