#pragma once

#include <QByteArray>
#include <QMutex>

struct gnutls_priority_st;
struct gnutls_psk_server_credentials_st;
struct gnutls_psk_client_credentials_st;

namespace quenlark {

// Which end of a connection a TLS state is for.
enum class TlsSide { client, server };

// What every GnuTLS session of one pre-shared key shares: the priorities and
// the key's credentials, one per role, each made the first time it is needed.
// TLS 1.2 only, the single cipher PSK-AES128-GCM-SHA256, no certificates,
// tickets or compression. It outlives each session made from it.
class TlsContext {
public:
    TlsContext(QByteArray identity, QByteArray key);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    // Null when GnuTLS cannot make them (out of memory).
    gnutls_priority_st *priorities();
    gnutls_psk_server_credentials_st *server();
    gnutls_psk_client_credentials_st *client();

    const QByteArray &identity() const { return m_identity; }
    const QByteArray &key() const { return m_key; }

private:
    QByteArray m_identity;
    QByteArray m_key;
    QMutex m_lock;
    gnutls_priority_st *m_priorities = nullptr;
    gnutls_psk_server_credentials_st *m_server = nullptr;
    gnutls_psk_client_credentials_st *m_client = nullptr;
};

} // namespace quenlark
