#pragma once

#include "protocol/TlsContext.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct gnutls_session_int;

namespace quenlark {

// One TLS connection's state in GnuTLS, kept apart from the socket: what
// arrives from the network is fed in, and what GnuTLS has to send is taken
// out, so that the connection's socket stays in the event loop's hands.
class TlsSession {
public:
    enum class Step { going, done, failed };

    // The context outlives the session.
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
    // What GnuTLS has to send to the peer, taken out.
    QByteArray outgoing();

    bool keyOffered() const { return m_keyOffered; }
    // The description of the last alert the peer sent, if any.
    std::optional<int> alertReceived() const { return m_alert; }
    // The failure in OpenSSL's words, with its packed error code, as
    // "Error during SSL handshake: error:0A000412:SSL routines::…".
    const QString &failure() const { return m_failure; }

    // For the key callbacks of the context's credentials.
    static TlsSession &of(gnutls_session_int *session);
    const TlsContext &context() const { return m_context; }
    void markKeyOffered() { m_keyOffered = true; }
    void markIdentityRefused() { m_identityRefused = true; }

private:
    // GnuTLS's callbacks into the session: its transport and its look at a
    // ClientHello.
    friend struct TlsSessionHooks;

    // Words the failure and, unless it is the peer's own alert, sends the
    // peer the alert for it.
    void refuse(int error, const char *during);

    TlsContext &m_context;
    gnutls_session_int *m_session = nullptr;
    QByteArray m_in;
    qsizetype m_inRead = 0;
    qint64 m_handshakeRead = 0;
    QByteArray m_out;
    bool m_handshakeDone = false;
    bool m_keyOffered = false;
    bool m_identityRefused = false;
    std::optional<int> m_alert;
    QString m_failure;
};

} // namespace quenlark
