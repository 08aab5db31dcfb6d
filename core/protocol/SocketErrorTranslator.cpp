/*
 * Maps a socket error, its text, the phase and the peer's last alert to one NetworkError.
 * translate() tests from the most specific cause to the least: a peer that closed mid-handshake,
 * then other TLS failures, then a failed name lookup, and an errno for the rest. The order
 * matters, because a close during the handshake would otherwise be reported as ECONNRESET. There
 * is no state, and the description is passed on unchanged in every result.
 */
#include "protocol/SocketErrorTranslator.h"

#include "protocol/TlsFailure.h"

#include <QRegularExpression>

#include <cerrno>

namespace quenlark {

namespace {

bool isTlsError(QAbstractSocket::SocketError error)
{
    return error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError
        || error == QAbstractSocket::SslInvalidUserDataError;
}

} // namespace

NetworkError SocketErrorTranslator::translate(QAbstractSocket::SocketError error, const QString &description,
                                              Phase phase, std::optional<QSsl::AlertType> alertReceived)
{
    const bool handshaking = phase == Phase::handshaking || phase == Phase::keyOffered;
    if (handshaking && alertReceived == QSsl::AlertType::CloseNotify)
        return NetworkError::tls(NetworkError::tlsClosedGraceful, description);
    // Without an alert, the phase alone gives the meaning of a close: with keyOffered it becomes
    // tlsPeerHandshakeFail, with handshaking tlsClosedNoNotify. Once established, the same error
    // falls through to ECONNRESET.
    if (handshaking && error == QAbstractSocket::RemoteHostClosedError && !alertReceived)
        return NetworkError::tls(phase == Phase::keyOffered ? NetworkError::tlsPeerHandshakeFail
                                                            : NetworkError::tlsClosedNoNotify,
                                 description);
    // An alert makes any socket error a TLS failure while handshaking; in other phases only the
    // error's own kind counts, so a late alert does not hide a timeout.
    if (isTlsError(error) || (handshaking && alertReceived)) {
        // The reason in the text wins over the alert, and the generic handshake failure is used
        // only when both are absent.
        if (const auto reason = openSslReason(description))
            return NetworkError::tls(*reason, description);
        if (alertReceived)
            return NetworkError::tls(TlsFailure::receivedAlertOffset + int(*alertReceived), description);
        return NetworkError::tls(TlsFailure::handshakeFailureReason, description);
    }
    if (error == QAbstractSocket::HostNotFoundError)
        return NetworkError::dns(NetworkError::dnsNoSuchName, description);
    return NetworkError::posix(errnoFor(error), description);
}

int SocketErrorTranslator::errnoFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        return ECONNRESET;
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketResourceError:
        return EMFILE;
    case QAbstractSocket::DatagramTooLargeError:
        return EMSGSIZE;
    case QAbstractSocket::NetworkError:
        return ENETUNREACH;
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return EOPNOTSUPP;
    case QAbstractSocket::UnfinishedSocketOperationError:
    case QAbstractSocket::TemporaryError:
        return EAGAIN;
    case QAbstractSocket::OperationError:
        return ENOTCONN;
    // HostNotFoundError has no case here since translate() handles it first; a direct call gives
    // EIO for it.
    default:
        return EIO;
    }
}

std::optional<int> SocketErrorTranslator::openSslReason(const QString &description)
{
    static const QRegularExpression packed(QStringLiteral("error:([0-9A-Fa-f]{8}):"));
    std::optional<int> reason;
    // A text may hold several codes. Each nonzero reason replaces the one before, while a zero
    // reason leaves the earlier result in place.
    for (auto matches = packed.globalMatch(description); matches.hasNext();) {
        const unsigned long code = matches.next().captured(1).toULong(nullptr, 16);
        if (TlsFailure::reasonOf(code) != 0)
            reason = TlsFailure::reasonOf(code);
    }
    return reason;
}

} // namespace quenlark
