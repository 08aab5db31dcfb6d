#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace quenlark {

// A DNS-SD service instance and what resolving it found. The service is
// identified by name, type, domain and interface; addresses and port are what
// a connection needs and may change while the service stays the same.
struct ServiceEndpoint {
    QString name;
    QString type;
    QString domain;
    int interfaceIndex = -1;
    QList<QHostAddress> addresses;
    quint16 port = 0;

    friend bool operator==(const ServiceEndpoint &a, const ServiceEndpoint &b)
    {
        return a.name == b.name && a.type == b.type && a.domain == b.domain
            && a.interfaceIndex == b.interfaceIndex;
    }
};

} // namespace quenlark
