#include "protocol/TlsSession.h"

#include <QCoreApplication>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>

namespace quenlark {

TlsSession::TlsSession(TlsContext &context, TlsSide side)
{
    SSL_CTX *shared = side == TlsSide::server ? context.server() : context.client();
    m_ssl = shared ? SSL_new(shared) : nullptr;
    if (!m_ssl)
        return;
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    // The session owns both from here, also when one of them is null.
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_app_data(m_ssl, this);
    SSL_set_info_callback(m_ssl, onInfo);
    if (side == TlsSide::server)
        SSL_set_accept_state(m_ssl);
    else
        SSL_set_connect_state(m_ssl);
}

TlsSession::~TlsSession()
{
    SSL_free(m_ssl);
}

void TlsSession::feed(const QByteArray &bytes)
{
    if (m_in && !bytes.isEmpty())
        BIO_write(m_in, bytes.constData(), int(bytes.size()));
}

TlsSession::Step TlsSession::handshake()
{
    if (!m_ssl || !m_in || !m_out) {
        m_failure = QCoreApplication::translate("quenlark::TlsSession", "Error during SSL handshake: out of memory");
        return Step::failed;
    }
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1)
        return Step::done;
    const int error = SSL_get_error(m_ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return Step::going;
    takeFailure(QT_TRANSLATE_NOOP("quenlark::TlsSession", "Error during SSL handshake"));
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
        ERR_clear_error();
        const int read = SSL_read(m_ssl, record, int(std::min<qint64>(sizeof record, most - plain.size())));
        if (read > 0) {
            plain.append(record, read);
            continue;
        }
        const int error = SSL_get_error(m_ssl, read);
        if (error == SSL_ERROR_ZERO_RETURN) {
            *closed = true;
            break;
        }
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            break;
        takeFailure(QT_TRANSLATE_NOOP("quenlark::TlsSession", "Error while reading"));
        return std::nullopt;
    }
    return plain;
}

bool TlsSession::encrypt(const QByteArray &plain)
{
    ERR_clear_error();
    if (plain.isEmpty() || SSL_write(m_ssl, plain.constData(), int(plain.size())) == int(plain.size()))
        return true;
    takeFailure(QT_TRANSLATE_NOOP("quenlark::TlsSession", "Error while writing"));
    return false;
}

void TlsSession::closeNotify()
{
    if (m_ssl && SSL_is_init_finished(m_ssl))
        SSL_shutdown(m_ssl);
}

QByteArray TlsSession::outgoing()
{
    if (!m_out)
        return {};
    const int pending = int(BIO_pending(m_out));
    QByteArray bytes(pending, Qt::Uninitialized);
    if (pending > 0)
        BIO_read(m_out, bytes.data(), pending);
    return bytes;
}

void TlsSession::keyOffered(ssl_st *ssl)
{
    static_cast<TlsSession *>(SSL_get_app_data(ssl))->m_keyOffered = true;
}

void TlsSession::onInfo(const ssl_st *ssl, int where, int value)
{
    if (where & SSL_CB_READ_ALERT)
        static_cast<TlsSession *>(SSL_get_app_data(ssl))->m_alert = value & 0xff;
}

void TlsSession::takeFailure(const char *during)
{
    const unsigned long code = ERR_peek_last_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    const QString what = QCoreApplication::translate("quenlark::TlsSession", during);
    m_failure = code != 0 ? QStringLiteral("%1: %2").arg(what, QLatin1String(text)) : what;
    ERR_clear_error();
}

} // namespace quenlark
