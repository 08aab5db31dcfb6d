#pragma once

#include "protocol/TlsContext.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct ssl_st;
struct bio_st;

namespace quenlark {

// One TLS connection's state in OpenSSL, kept apart from the socket: what
// arrives from the network is fed in, and what OpenSSL has to send is taken
// out, so that the connection's socket stays in the event loop's hands.
class TlsSession {
public:
    enum class Step { going, done, failed };

    TlsSession(TlsContext &context, TlsSide side);
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    void feed(const QByteArray &bytes);
    // Moves the handshake on with what was fed.
    Step handshake();
    // Up to `most` bytes of what was fed, decrypted; `closed` once the peer
    // sent close_notify. Nullopt on a TLS error.
    std::optional<QByteArray> decrypt(qint64 most, bool *closed);
    bool encrypt(const QByteArray &plain);
    void closeNotify();
    // What OpenSSL has to send to the peer, taken out.
    QByteArray outgoing();

    bool keyOffered() const { return m_keyOffered; }
    // The description of the last alert the peer sent, if any.
    std::optional<int> alertReceived() const { return m_alert; }
    // The failure in OpenSSL's words, with its packed error code, as
    // "Error during SSL handshake: error:0A000412:SSL routines::…".
    const QString &failure() const { return m_failure; }

    // For the client's key callback.
    static void keyOffered(ssl_st *ssl);

private:
    static void onInfo(const ssl_st *ssl, int where, int value);
    void takeFailure(const char *during);

    ssl_st *m_ssl = nullptr;
    bio_st *m_in = nullptr;
    bio_st *m_out = nullptr;
    bool m_keyOffered = false;
    std::optional<int> m_alert;
    QString m_failure;
};

} // namespace quenlark
