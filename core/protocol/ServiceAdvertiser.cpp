#include "protocol/ServiceAdvertiser.h"

#include "protocol/Error.h"

#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

namespace quenlark {

struct ServiceAdvertiser::Callbacks {
    static void client(AvahiClient *client, AvahiClientState state, void *self)
    {
        static_cast<ServiceAdvertiser *>(self)->handleClientState(client, state);
    }
    static void group(AvahiEntryGroup *, AvahiEntryGroupState state, void *self)
    {
        static_cast<ServiceAdvertiser *>(self)->handleGroupState(state);
    }
};

ServiceAdvertiser::ServiceAdvertiser(Service service, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_client(nullptr, avahi_client_free)
{
}

// Freeing the client withdraws the service and frees its entry group.
ServiceAdvertiser::~ServiceAdvertiser() = default;

QString ServiceAdvertiser::shortened(const QString &name)
{
    QString kept = name;
    while (kept.toUtf8().size() > nameLimit)
        kept.chop(kept.back().isLowSurrogate() ? 2 : 1);
    return kept.trimmed();
}

void ServiceAdvertiser::advertise(Completion<QString> done)
{
    m_service.name = shortened(m_service.name);
    m_done = std::move(done);
    connectClient(0);
}

void ServiceAdvertiser::connectClient(int flags)
{
    m_group = nullptr;
    m_client.reset();
    int error = 0;
    AvahiClient *client =
        avahi_client_new(m_poll.api(), AvahiClientFlags(flags), Callbacks::client, this, &error);
    if (!client) {
        fail(error);
        return;
    }
    // The state callback may have taken it already.
    if (m_client.get() != client)
        m_client.reset(client);
}

void ServiceAdvertiser::handleClientState(AvahiClient *client, int state)
{
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // Called from within avahi_client_new, before m_client is set.
        if (!m_client)
            m_client.reset(client);
        if (!m_group)
            m_group = avahi_entry_group_new(client, Callbacks::group, this);
        if (!m_group) {
            fail(avahi_client_errno(client));
            return;
        }
        // Empty at first and after a host name change; otherwise published already.
        if (avahi_entry_group_is_empty(m_group))
            publish();
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name changes; the service is published again once running.
        if (m_group)
            avahi_entry_group_reset(m_group);
        break;
    case AVAHI_CLIENT_FAILURE: {
        const int error = avahi_client_errno(client);
        if (error == AVAHI_ERR_DISCONNECTED && !m_establishedName.isEmpty()) {
            // The daemon went away after we were established: wait for it to
            // come back. The client cannot be freed inside its own callback.
            QTimer::singleShot(0, this, [this] { connectClient(AVAHI_CLIENT_NO_FAIL); });
            return;
        }
        fail(error);
        break;
    }
    default:
        break;
    }
}

void ServiceAdvertiser::publish()
{
    AvahiStringList *txt = nullptr;
    for (auto it = m_service.txt.cbegin(); it != m_service.txt.cend(); ++it)
        txt = avahi_string_list_add_pair(txt, it.key().toUtf8().constData(), it.value().toUtf8().constData());
    int result;
    // A name already taken on this computer is refused at once.
    while ((result = avahi_entry_group_add_service_strlst(
                m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                m_service.name.toUtf8().constData(), m_service.type.toUtf8().constData(), nullptr, nullptr,
                m_service.port, txt))
           == AVAHI_ERR_COLLISION)
        takeAlternativeName();
    avahi_string_list_free(txt);
    if (result >= 0)
        result = avahi_entry_group_commit(m_group);
    if (result < 0)
        fail(result);
}

void ServiceAdvertiser::handleGroupState(int state)
{
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        if (m_done)
            finish(m_service.name);
        else if (m_service.name != m_establishedName)
            // Through the event loop: a receiver may destroy this object,
            // which must not happen inside Avahi's callbacks.
            QTimer::singleShot(0, this, [this, name = m_service.name] { emit renamed(name); });
        m_establishedName = m_service.name;
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        // Another computer claimed the name while we probed or announced.
        takeAlternativeName();
        avahi_entry_group_reset(m_group);
        publish();
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        fail(avahi_client_errno(m_client.get()));
        break;
    default:
        break;
    }
}

void ServiceAdvertiser::takeAlternativeName()
{
    char *alternative = avahi_alternative_service_name(m_service.name.toUtf8().constData());
    m_service.name = QString::fromUtf8(alternative);
    avahi_free(alternative);
}

void ServiceAdvertiser::fail(int avahiErrorCode)
{
    finish(Error(AvahiPoll::error(avahiErrorCode)));
}

void ServiceAdvertiser::finish(Result<QString> result)
{
    if (!m_done)
        return;
    // Never from inside the caller's advertise() or Avahi's callbacks.
    QTimer::singleShot(0, this, [done = std::exchange(m_done, nullptr), result = std::move(result)] {
        done(result);
    });
}

} // namespace quenlark
