/*
 * Serves prepared HTTP answers on loopback from the test's own event loop. Each connection's
 * readyRead leads to serve(), which collects bytes until a request head is complete, records the
 * request and sends the answer registered for its path. Tests register answers with answer() and
 * afterwards look up what was asked. The event loop must be running for anything to be served.
 */
#include "support/CannedHttpServer.h"

#include "support/StartFailure.h"

#include <QTcpSocket>
#include <QTimer>

namespace quenlark::test {

std::unique_ptr<CannedHttpServer> CannedHttpServer::start(QString *why)
{
    std::unique_ptr<CannedHttpServer> http(new CannedHttpServer);
    // The lambdas keep this raw pointer: the unique_ptr is moved out to the caller, but the object
    // it owns stays where it is.
    CannedHttpServer *server = http.get();
    // Port 0 lets the system choose a free port, which baseUrl() reads back.
    if (!server->m_server.listen(QHostAddress::LocalHost, 0))
        return startFailure(why, QStringLiteral("cannot listen on loopback: ") + server->m_server.errorString());
    connect(&server->m_server, &QTcpServer::newConnection, server, [server] {
        while (QTcpSocket *socket = server->m_server.nextPendingConnection()) {
            socket->setParent(server);
            connect(socket, &QTcpSocket::readyRead, server, [server, socket] { server->serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return http;
}

QUrl CannedHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void CannedHttpServer::answer(const QString &path, Response response)
{
    m_responses.insert(path, std::move(response));
}

QList<CannedHttpServer::Request> CannedHttpServer::requestsFor(const QByteArray &path) const
{
    QList<Request> matching;
    for (const Request &request : m_requests) {
        // The query is cut off before comparing, so "/art?size=2" is found under "/art".
        if (request.target.split('?').first() == path)
            matching.append(request);
    }
    return matching;
}

void CannedHttpServer::serve(QTcpSocket *socket)
{
    // Requests carry no body here: the head is all there is.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    // A head may arrive in several pieces. Until the blank line is there, the bytes are parked in
    // a property of the socket, which keeps connections apart.
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("head", head);
        return;
    }
    // Whatever follows the blank line is kept as the beginning of the next request on this
    // connection.
    socket->setProperty("head", head.mid(end + 4));

    QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.takeFirst().trimmed().split(' ');
    // value() gives an empty string for a missing part, so a malformed request line is recorded
    // rather than read out of bounds.
    Request request{requestLine.value(0), requestLine.value(1), {}};
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    m_requests.append(request);

    const QString path = QString::fromUtf8(request.target.split('?').first());
    const Response response = m_responses.value(path, Response{404, "not found", {}, 0});
    // The connection stays open after the answer, so the client needs the length to know where the
    // body ends.
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n"
        + "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (auto it = response.headers.begin(); it != response.headers.end(); ++it)
        reply += it.key() + ": " + it.value() + "\r\n";
    reply += "\r\n" + response.body;

    // With the socket as context, the delayed write is dropped if the socket is destroyed first.
    QTimer::singleShot(response.delayMs, socket, [socket, reply] { socket->write(reply); });
}

} // namespace quenlark::test
