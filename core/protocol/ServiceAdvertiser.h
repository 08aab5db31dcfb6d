#pragma once

#include "protocol/AvahiPoll.h"
#include "protocol/Result.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

struct AvahiClient;
struct AvahiEntryGroup;

namespace quenlark {

// Advertises one DNS-SD service in the default domain through the Avahi
// daemon, on all interfaces, for as long as this object lives. When the name
// is taken, Avahi's alternative-name convention ("Name #2") gives a new one,
// so both services stay reachable.
class ServiceAdvertiser : public QObject {
    Q_OBJECT
public:
    // DNS-SD's limit for a service name, in bytes of UTF-8.
    static constexpr qsizetype nameLimit = 63;
    // `name` cut to nameLimit at a character boundary: a computer's name may be longer.
    static QString shortened(const QString &name);

    struct Service {
        QString name;
        QString type;
        quint16 port = 0;
        QMap<QString, QString> txt;
        friend bool operator==(const Service &, const Service &) = default;
    };

    explicit ServiceAdvertiser(Service service, QObject *parent = nullptr);
    ~ServiceAdvertiser() override;

    // Publishes the service (call once) under its name, shortened; completes
    // with the name finally in use once the network has accepted it, or with
    // the error that stopped it: a dns NetworkError -65563 (service not running) with the text "The
    // Avahi daemon is not running." when there is no daemon to talk to.
    void advertise(Completion<QString> done);

    // The name in use now.
    QString name() const { return m_service.name; }

signals:
    // The service was established again under another name, after another
    // computer claimed the name, or after the daemon came back.
    void renamed(const QString &name);

private:
    struct Callbacks;

    void connectClient(int flags);
    void handleClientState(AvahiClient *client, int state);
    void handleGroupState(int state);
    void publish();
    void takeAlternativeName();
    void finish(Result<QString> result);
    void fail(int avahiError);

    Service m_service;
    QString m_establishedName;
    Completion<QString> m_done;
    AvahiPoll m_poll;
    std::unique_ptr<AvahiClient, void (*)(AvahiClient *)> m_client;
    AvahiEntryGroup *m_group = nullptr;
};

} // namespace quenlark
