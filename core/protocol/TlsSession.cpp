#include "protocol/TlsSession.h"

#include "protocol/TlsAlert.h"
#include "protocol/TlsFailure.h"

#include <QCoreApplication>

#include <gnutls/gnutls.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quenlark {

namespace {

constexpr unsigned tls12 = 0x0303;
// What a handshake may read: a peer's flights are a few hundred bytes, a
// ClientHello with every extension a few KB. GnuTLS takes a message's length
// as given until the message is whole, so a stranger's 16 MB ClientHello
// would otherwise be held as it comes.
constexpr qint64 mostHandshakeInput = 32 * 1024;
// The ClientHello extension listing the versions a client can speak.
constexpr unsigned supportedVersions = 43;

int refuseWithoutTls12(void *, unsigned type, const unsigned char *data, unsigned size)
{
    if (type != supportedVersions)
        return 0;
    for (unsigned at = 1; at + 1 < size; at += 2) {
        if ((unsigned(data[at]) << 8 | data[at + 1]) == tls12)
            return 0;
    }
    return GNUTLS_E_UNSUPPORTED_VERSION_PACKET;
}

} // namespace

struct TlsSessionHooks {
    static ssize_t pull(gnutls_transport_ptr_t self, void *data, size_t room)
    {
        auto *tls = static_cast<TlsSession *>(self);
        const size_t waiting = size_t(tls->m_in.size() - tls->m_inRead);
        if (waiting == 0) {
            gnutls_transport_set_errno(tls->m_session, EAGAIN);
            return -1;
        }
        const size_t taken = std::min(waiting, room);
        std::memcpy(data, tls->m_in.constData() + tls->m_inRead, taken);
        tls->m_inRead += qsizetype(taken);
        if (!tls->m_handshakeDone)
            tls->m_handshakeRead += qint64(taken);
        if (tls->m_inRead == tls->m_in.size()) {
            tls->m_in.clear();
            tls->m_inRead = 0;
        }
        return ssize_t(taken);
    }

    static ssize_t push(gnutls_transport_ptr_t self, const void *data, size_t size)
    {
        static_cast<TlsSession *>(self)->m_out.append(static_cast<const char *>(data), qsizetype(size));
        return ssize_t(size);
    }

    // A TLS 1.2 server would take a ClientHello that lists only later
    // versions as one for 1.2 and leave the refusal to the client; the
    // receiver refuses it itself, with the protocol version alert.
    static int checkVersions(gnutls_session_t, unsigned, unsigned, unsigned, const gnutls_datum_t *hello)
    {
        const int result = gnutls_ext_raw_parse(nullptr, refuseWithoutTls12, hello, GNUTLS_EXT_RAW_FLAG_TLS_CLIENT_HELLO);
        return result == GNUTLS_E_UNSUPPORTED_VERSION_PACKET ? result : 0;
    }
};

TlsSession::TlsSession(TlsContext &context, TlsSide side) : m_context(context)
{
    const bool server = side == TlsSide::server;
    gnutls_priority_t priorities = context.priorities();
    void *credentials = server ? static_cast<void *>(context.server()) : static_cast<void *>(context.client());
    if (!priorities || !credentials
        || gnutls_init(&m_session, (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NONBLOCK | GNUTLS_NO_TICKETS) != 0)
        return;
    if (gnutls_priority_set(m_session, priorities) != 0
        || gnutls_credentials_set(m_session, GNUTLS_CRD_PSK, credentials) != 0) {
        gnutls_deinit(std::exchange(m_session, nullptr));
        return;
    }
    gnutls_session_set_ptr(m_session, this);
    gnutls_transport_set_ptr(m_session, this);
    gnutls_transport_set_pull_function(m_session, TlsSessionHooks::pull);
    gnutls_transport_set_push_function(m_session, TlsSessionHooks::push);
    // The connection keeps the handshake's time itself.
    gnutls_handshake_set_timeout(m_session, 0);
    if (server)
        gnutls_handshake_set_hook_function(m_session, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_PRE,
                                           TlsSessionHooks::checkVersions);
}

TlsSession::~TlsSession()
{
    if (m_session)
        gnutls_deinit(m_session);
}

TlsSession &TlsSession::of(gnutls_session_int *session)
{
    return *static_cast<TlsSession *>(gnutls_session_get_ptr(session));
}

void TlsSession::feed(const QByteArray &bytes)
{
    m_in += bytes;
}

TlsSession::Step TlsSession::handshake()
{
    if (!m_session) {
        m_failure = QCoreApplication::translate("quenlark::TlsSession", "Error during SSL handshake: out of memory");
        return Step::failed;
    }
    const auto unread = [this] { return m_in.size() - m_inRead; };
    qsizetype before = unread();
    int result = gnutls_handshake(m_session);
    // GnuTLS reads one record a call and asks for more while a message is
    // incomplete, even with its next records fed: called again while it
    // takes some. A warning is no refusal; close_notify, which ends the
    // handshake, is not one here.
    for (;;) {
        if (result == GNUTLS_E_WARNING_ALERT_RECEIVED && quenlark_tls_alert(m_session) != GNUTLS_A_CLOSE_NOTIFY)
            m_alert = quenlark_tls_alert(m_session);
        else if (result != GNUTLS_E_AGAIN || unread() == 0 || unread() == before
                 || m_handshakeRead > mostHandshakeInput)
            break;
        before = unread();
        result = gnutls_handshake(m_session);
    }
    if (result == GNUTLS_E_SUCCESS) {
        m_handshakeDone = true;
        return Step::done;
    }
    if (result == GNUTLS_E_AGAIN && m_handshakeRead > mostHandshakeInput)
        result = GNUTLS_E_HANDSHAKE_TOO_LARGE;
    if (result == GNUTLS_E_AGAIN || result == GNUTLS_E_INTERRUPTED)
        return Step::going;
    refuse(result, QT_TRANSLATE_NOOP("quenlark::TlsSession", "Error during SSL handshake"));
    return Step::failed;
}

std::optional<QByteArray> TlsSession::decrypt(qint64 most, bool *closed)
{
    *closed = false;
    // One record at a time through the stack, so that what is returned is
    // sized to what arrived, not to `most`.
    char record[16 * 1024];
    QByteArray plain;
    while (plain.size() < most) {
        const ssize_t read =
            gnutls_record_recv(m_session, record, size_t(std::min<qint64>(sizeof record, most - plain.size())));
        if (read > 0) {
            plain.append(record, qsizetype(read));
            continue;
        }
        if (read == 0) {
            *closed = true;
            break;
        }
        if (read == GNUTLS_E_AGAIN || read == GNUTLS_E_INTERRUPTED)
            break;
        if (read == GNUTLS_E_WARNING_ALERT_RECEIVED) {
            m_alert = quenlark_tls_alert(m_session);
            continue;
        }
        refuse(int(read), QT_TRANSLATE_NOOP("quenlark::TlsSession", "Error while reading"));
        return std::nullopt;
    }
    return plain;
}

bool TlsSession::encrypt(const QByteArray &plain)
{
    // Each call takes at most one record's worth.
    for (qsizetype sent = 0; sent < plain.size();) {
        const ssize_t taken = gnutls_record_send(m_session, plain.constData() + sent, size_t(plain.size() - sent));
        if (taken <= 0) {
            refuse(int(taken), QT_TRANSLATE_NOOP("quenlark::TlsSession", "Error while writing"));
            return false;
        }
        sent += qsizetype(taken);
    }
    return true;
}

void TlsSession::closeNotify()
{
    if (m_session && m_handshakeDone)
        gnutls_bye(m_session, GNUTLS_SHUT_WR);
}

QByteArray TlsSession::outgoing()
{
    return std::exchange(m_out, {});
}

void TlsSession::refuse(int error, const char *during)
{
    if (error == GNUTLS_E_FATAL_ALERT_RECEIVED || error == GNUTLS_E_WARNING_ALERT_RECEIVED) {
        m_alert = quenlark_tls_alert(m_session);
    } else if (error == GNUTLS_E_SESSION_EOF) {
        m_alert = GNUTLS_A_CLOSE_NOTIFY;
    } else {
        // A request to renegotiate, which is no part of the protocol, ends
        // the link, with the no_renegotiation warning: let be, it would
        // leave the peer waiting for an answer that never comes.
        int level = GNUTLS_AL_FATAL;
        const int alert = m_identityRefused ? int(GNUTLS_A_UNKNOWN_PSK_IDENTITY) : gnutls_error_to_alert(error, &level);
        if (alert >= 0)
            gnutls_alert_send(m_session, gnutls_alert_level_t(level), gnutls_alert_description_t(alert));
        if (m_identityRefused)
            error = GNUTLS_E_SRP_PWD_ERROR;
    }
    m_failure = QStringLiteral("%1: %2").arg(QCoreApplication::translate("quenlark::TlsSession", during), TlsFailure::wording(error, m_alert));
}

} // namespace quenlark
