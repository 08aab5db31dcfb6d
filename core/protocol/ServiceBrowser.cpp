#include "protocol/ServiceBrowser.h"

#include <QTimer>
#include <QtEndian>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <algorithm>

namespace quenlark {

namespace {

QHostAddress hostAddress(const AvahiAddress &address, AvahiIfIndex interface)
{
    if (address.proto == AVAHI_PROTO_INET)
        return QHostAddress(qFromBigEndian<quint32>(address.data.ipv4.address));
    QHostAddress result(address.data.ipv6.address);
    // A link-local address means nothing without the interface it was seen on.
    if (result.isLinkLocal())
        result.setScopeId(QString::number(interface));
    return result;
}

// RFC 6763: the first occurrence of a key counts.
QMap<QString, QByteArray> txtEntries(AvahiStringList *list)
{
    QMap<QString, QByteArray> entries;
    for (AvahiStringList *item = list; item; item = avahi_string_list_get_next(item)) {
        const QByteArray text(reinterpret_cast<const char *>(avahi_string_list_get_text(item)),
                              qsizetype(avahi_string_list_get_size(item)));
        if (text.isEmpty())
            continue;
        const qsizetype equals = text.indexOf('=');
        const QString key = QString::fromUtf8(equals < 0 ? text : text.left(equals));
        if (!entries.contains(key))
            entries.insert(key, equals < 0 ? QByteArray() : text.mid(equals + 1));
    }
    return entries;
}

bool sameDetails(const QList<ServiceBrowser::Service> &a, const QList<ServiceBrowser::Service> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x == y && x.endpoint.addresses == y.endpoint.addresses && x.endpoint.port == y.endpoint.port;
    });
}

} // namespace

struct ServiceBrowser::Callbacks {
    static void client(AvahiClient *client, AvahiClientState state, void *self)
    {
        static_cast<ServiceBrowser *>(self)->handleClientState(client, state);
    }
    static void browse(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                       AvahiLookupResultFlags, void *self)
    {
        static_cast<ServiceBrowser *>(self)->handleBrowse(interface, protocol, event, name, type, domain);
    }
    static void resolve(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol,
                        AvahiResolverEvent event, const char *, const char *, const char *, const char *,
                        const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                        AvahiLookupResultFlags, void *self)
    {
        auto *browser = static_cast<ServiceBrowser *>(self);
        if (event == AVAHI_RESOLVER_FOUND && address)
            browser->handleResolved(resolver, hostAddress(*address, interface), port, txtEntries(txt));
        else
            browser->handleResolveFailure(resolver);
    }
};

ServiceBrowser::ServiceBrowser(QString type, QObject *parent)
    : QObject(parent), m_type(std::move(type)), m_client(nullptr, avahi_client_free)
{
    // Started from the event loop, so that whoever made this object has
    // connected to its signals before the first one comes.
    QTimer::singleShot(0, this, &ServiceBrowser::connectClient);
}

// Freeing the client frees its browser and resolvers.
ServiceBrowser::~ServiceBrowser() = default;

void ServiceBrowser::connectClient()
{
    m_browser = nullptr;
    m_found.clear();
    m_client.reset();
    int error = 0;
    // Without a daemon yet the client waits for one to appear on the bus.
    AvahiClient *client =
        avahi_client_new(m_poll.api(), AVAHI_CLIENT_NO_FAIL, Callbacks::client, this, &error);
    if (!client) {
        emit failed(AvahiPoll::error(error));
        return;
    }
    // The state callback may have taken it already.
    if (m_client.get() != client)
        m_client.reset(client);
}

void ServiceBrowser::handleClientState(AvahiClient *client, int state)
{
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // Called from within avahi_client_new, before m_client is set.
        if (!m_client)
            m_client.reset(client);
        if (m_browser)
            return;
        m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                              m_type.toUtf8().constData(), nullptr, AvahiLookupFlags(0),
                                              Callbacks::browse, this);
        // Signals leave through the event loop: a receiver may destroy this
        // object, which must not happen inside Avahi's callbacks.
        if (m_browser)
            QTimer::singleShot(0, this, &ServiceBrowser::ready);
        else
            QTimer::singleShot(0, this, [this, error = AvahiPoll::error(avahi_client_errno(client))] {
                emit failed(error);
            });
        break;
    case AVAHI_CLIENT_FAILURE:
        dropAll();
        if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
            // The daemon went away: wait for it to come back. The client
            // cannot be freed inside its own callback.
            QTimer::singleShot(0, this, &ServiceBrowser::connectClient);
            return;
        }
        QTimer::singleShot(0, this, [this, error = AvahiPoll::error(avahi_client_errno(client))] {
            emit failed(error);
        });
        break;
    default:
        break;
    }
}

void ServiceBrowser::handleBrowse(int interface, int protocol, int event, const char *name, const char *type,
                                  const char *domain)
{
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        const Key key{interface, protocol, QString::fromUtf8(name), QString::fromUtf8(type),
                      QString::fromUtf8(domain)};
        if (m_found.contains(key))
            return;
        // The resolver stays open, so that changed addresses or TXT records
        // come in too. Each protocol resolves to its own kind of address, so
        // that a host on both has both in its endpoint.
        AvahiServiceResolver *resolver = avahi_service_resolver_new(
            m_client.get(), interface, protocol, name, type, domain, protocol, AvahiLookupFlags(0),
            Callbacks::resolve, this);
        if (resolver)
            m_found[key].resolver = resolver;
        break;
    }
    case AVAHI_BROWSER_REMOVE: {
        const auto it = m_found.find(Key{interface, protocol, QString::fromUtf8(name), QString::fromUtf8(type),
                                         QString::fromUtf8(domain)});
        if (it == m_found.end())
            return;
        if (it->second.resolver)
            avahi_service_resolver_free(it->second.resolver);
        m_found.erase(it);
        publishChanges();
        break;
    }
    case AVAHI_BROWSER_FAILURE:
        dropAll();
        QTimer::singleShot(0, this, [this, error = AvahiPoll::error(avahi_client_errno(m_client.get()))] {
            emit failed(error);
        });
        break;
    default:
        break;
    }
}

void ServiceBrowser::handleResolved(AvahiServiceResolver *resolver, const QHostAddress &address, quint16 port,
                                    const QMap<QString, QByteArray> &txt)
{
    for (auto &[key, found] : m_found) {
        if (found.resolver != resolver)
            continue;
        found.resolved = true;
        found.address = address;
        found.port = port;
        found.txt = txt;
        publishChanges();
        return;
    }
}

void ServiceBrowser::handleResolveFailure(AvahiServiceResolver *resolver)
{
    // Unusable until it is announced anew, which starts a new resolver.
    const auto it = std::find_if(m_found.begin(), m_found.end(),
                                 [resolver](const auto &entry) { return entry.second.resolver == resolver; });
    if (it == m_found.end())
        return;
    avahi_service_resolver_free(resolver);
    m_found.erase(it);
    publishChanges();
}

void ServiceBrowser::dropAll()
{
    for (auto &[key, found] : m_found)
        if (found.resolver)
            avahi_service_resolver_free(found.resolver);
    m_found.clear();
    publishChanges();
}

void ServiceBrowser::publishChanges()
{
    // One service per interface: what the protocols found there, IPv4 first.
    std::map<std::tuple<int, QString, QString, QString>, Service> merged;
    for (const auto &[key, found] : m_found) {
        if (!found.resolved)
            continue;
        const auto &[interface, protocol, name, type, domain] = key;
        auto [it, inserted] = merged.try_emplace({interface, name, type, domain});
        Service &service = it->second;
        if (inserted) {
            service.endpoint = ServiceEndpoint{name, type, domain, interface, {}, found.port};
            service.txt = found.txt;
        }
        if (!service.endpoint.addresses.contains(found.address))
            service.endpoint.addresses.append(found.address);
    }
    QList<Service> services;
    for (auto &[key, service] : merged)
        services.append(std::move(service));
    if (sameDetails(services, m_services))
        return;
    m_services = services;
    QTimer::singleShot(0, this, [this, services] { emit servicesChanged(services); });
}

} // namespace quenlark
