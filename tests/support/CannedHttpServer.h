#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>

namespace quenlark::test {

// A plain HTTP/1.1 server on an ephemeral loopback port that answers each path
// with a canned response and records every request it gets.
class CannedHttpServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QMap<QByteArray, QByteArray> headers;
        int delayMs = 0; // silence before the answer
    };

    struct Request {
        QByteArray method;
        QByteArray target; // as written on the request line
        QMap<QByteArray, QByteArray> headers; // names in lower case
    };

    // Listens on loopback; null with the reason in `why` when it cannot.
    static std::unique_ptr<CannedHttpServer> start(QString *why);

    QUrl baseUrl() const;
    void answer(const QString &path, Response response);
    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsFor(const QByteArray &path) const;
    void close() { m_server.close(); }

private:
    CannedHttpServer() = default;
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
    QMap<QString, Response> m_responses;
    QList<Request> m_requests;
};

} // namespace quenlark::test
