#include "protocol/SocketErrorTranslator.h"

#include <QRegularExpression>

#include <cerrno>

namespace quenlark {

namespace {

// OpenSSL's numbers, which the codes of the tls domain are: an alert received
// from the peer is reported as this offset plus the alert, and a failure
// without a reason of its own as "ssl handshake failure".
constexpr int receivedAlertReasonOffset = 1000;
constexpr int sslHandshakeFailure = 229;

// The reason in one of OpenSSL's packed codes of its TLS routines, the only
// ones a session words its failures in: the low 23 bits.
int reasonOf(unsigned long code)
{
    return int(code & 0x7FFFFF);
}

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
    if (handshaking && error == QAbstractSocket::RemoteHostClosedError && !alertReceived)
        return NetworkError::tls(phase == Phase::keyOffered ? NetworkError::tlsPeerHandshakeFail
                                                            : NetworkError::tlsClosedNoNotify,
                                 description);
    if (isTlsError(error) || (handshaking && alertReceived)) {
        if (const auto reason = openSslReason(description))
            return NetworkError::tls(*reason, description);
        if (alertReceived)
            return NetworkError::tls(receivedAlertReasonOffset + int(*alertReceived), description);
        return NetworkError::tls(sslHandshakeFailure, description);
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
    default:
        return EIO;
    }
}

std::optional<int> SocketErrorTranslator::openSslReason(const QString &description)
{
    static const QRegularExpression packed(QStringLiteral("error:([0-9A-Fa-f]{8}):"));
    std::optional<int> reason;
    for (auto matches = packed.globalMatch(description); matches.hasNext();) {
        const unsigned long code = matches.next().captured(1).toULong(nullptr, 16);
        if (reasonOf(code) != 0)
            reason = reasonOf(code);
    }
    return reason;
}

} // namespace quenlark
