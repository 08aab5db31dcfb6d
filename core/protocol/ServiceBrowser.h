#pragma once

#include "protocol/AvahiPoll.h"
#include "protocol/Error.h"
#include "protocol/ServiceEndpoint.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <tuple>

struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

namespace quenlark {

// Browses the default domain for one DNS-SD service type through the Avahi
// daemon and resolves every service found to its addresses, port and TXT
// record. Browsing starts on the event loop once this object is made and
// stops when it is destroyed. A service seen on several interfaces is listed
// once per interface; its IPv4 and IPv6 addresses on one interface are merged.
// Without a system bus it reports failed(); with a bus but no daemon yet, it
// waits for the daemon, and it also outlives a restart of the daemon.
class ServiceBrowser : public QObject {
    Q_OBJECT
public:
    struct Service {
        ServiceEndpoint endpoint;
        // The TXT record's entries by key; a key without "=" has a null value.
        QMap<QString, QByteArray> txt;
        friend bool operator==(const Service &, const Service &) = default;
    };

    explicit ServiceBrowser(QString type, QObject *parent = nullptr);
    ~ServiceBrowser() override;

signals:
    // The complete current set of resolved services, after every change.
    void servicesChanged(const QList<quenlark::ServiceBrowser::Service> &services);
    // Browsing runs.
    void ready();
    // Browsing cannot run; it starts again only if the daemon comes back.
    void failed(const quenlark::Error &error);

private:
    struct Callbacks;
    // interface, protocol, name, type, domain: one browse result.
    using Key = std::tuple<int, int, QString, QString, QString>;
    struct Found {
        AvahiServiceResolver *resolver = nullptr;
        bool resolved = false;
        QHostAddress address;
        quint16 port = 0;
        QMap<QString, QByteArray> txt;
    };

    void connectClient();
    void handleClientState(AvahiClient *client, int state);
    void handleBrowse(int interface, int protocol, int event, const char *name, const char *type,
                      const char *domain);
    void handleResolved(AvahiServiceResolver *resolver, const QHostAddress &address, quint16 port,
                        const QMap<QString, QByteArray> &txt);
    void handleResolveFailure(AvahiServiceResolver *resolver);
    void dropAll();
    void publishChanges();

    QString m_type;
    QList<Service> m_services;
    std::map<Key, Found> m_found;
    AvahiPoll m_poll;
    std::unique_ptr<AvahiClient, void (*)(AvahiClient *)> m_client;
    AvahiServiceBrowser *m_browser = nullptr;
};

} // namespace quenlark
