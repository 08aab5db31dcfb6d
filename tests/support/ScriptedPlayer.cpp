#include "support/ScriptedPlayer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <optional>

namespace quenlark::test {

namespace {

const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

// Answers every call on the player's object path by hand, so that the
// answers can be of any type and come late or never.
class ScriptedPlayer::Object : public QDBusVirtualObject {
public:
    Object(QString connectionName, Script script)
        : m_connectionName(std::move(connectionName)), m_script(std::move(script))
    {
    }

    ~Object() override
    {
        // After vanish() the connection is already closed and its name no longer belongs to this
        // object.
        if (m_connected)
            QDBusConnection::disconnectFromBus(m_connectionName);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() == playerInterface && message.member() == QStringLiteral("PlayPause")) {
            if (m_script.flipAfter.count() > 0)
                QTimer::singleShot(m_script.flipAfter, this, [this] { togglePlaying(); });
            else
                togglePlaying();
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != propertiesInterface || message.member() != QStringLiteral("Get")
            || message.arguments().size() != 2) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        const QString property = message.arguments().at(1).toString();
        ++m_reads[property];
        if (property == m_script.vanishOn) {
            // Leaving from inside the call would pull the connection from
            // under the dispatch that is running it.
            QTimer::singleShot(0, this, [this] { vanish(); });
            return true;
        }
        const std::optional<QVariant> value = valueOf(property);
        const QDBusMessage reply = value ? message.createReply(QVariant::fromValue(QDBusVariant(*value)))
                                         : message.createErrorReply(QDBusError::UnknownProperty, property);
        const auto late = m_script.lateAnswers.constFind(property);
        if (late == m_script.lateAnswers.cend())
            connection.send(reply);
        else
            QTimer::singleShot(*late, this, [this, reply] {
                if (m_connected)
                    QDBusConnection(m_connectionName).send(reply);
            });
        return true;
    }

    std::optional<QVariant> valueOf(const QString &property) const
    {
        if (property == QStringLiteral("PlaybackStatus"))
            return QVariant(m_script.playbackStatus);
        // A valid `metadataOverride` takes the place of `metadata`.
        if (property == QStringLiteral("Metadata"))
            return m_script.metadataOverride.isValid() ? m_script.metadataOverride : QVariant(m_script.metadata);
        if (property == QStringLiteral("Position"))
            return m_script.position;
        if (property == QStringLiteral("Rate"))
            return m_script.rate;
        return std::nullopt;
    }

    void togglePlaying()
    {
        const bool playing = m_script.playbackStatus == QStringLiteral("Playing");
        m_script.playbackStatus = playing ? QStringLiteral("Paused") : QStringLiteral("Playing");
        QTimer::singleShot(m_script.announceAfter, this, [this, status = m_script.playbackStatus] {
            if (!m_connected)
                return;
            QDBusMessage changed =
                QDBusMessage::createSignal(objectPath, propertiesInterface, QStringLiteral("PropertiesChanged"));
            changed << playerInterface << QVariantMap{{QStringLiteral("PlaybackStatus"), status}} << QStringList();
            QDBusConnection(m_connectionName).send(changed);
        });
    }

    // Clearing the flag makes pending late answers and the destructor leave the closed connection
    // alone. Closing it also gives up the bus name.
    void vanish()
    {
        m_connected = false;
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    int reads(const QString &property) const { return m_reads.value(property); }
    bool connected() const { return m_connected; }

private:
    const QString m_connectionName;
    Script m_script;
    QMap<QString, int> m_reads;
    bool m_connected = true;
};

// `name` goes into both the bus name and the connection name, so players alive at the same time
// need different names.
std::unique_ptr<ScriptedPlayer> ScriptedPlayer::start(const QString &busAddress, const QString &name, Script script,
                                                      QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    const QString busName = QStringLiteral("org.mpris.MediaPlayer2.") + name;
    const QString connectionName = QStringLiteral("quenlark-scripted-player-") + name;
    QDBusConnection connection = QDBusConnection::connectToBus(busAddress, connectionName);
    if (!connection.isConnected()) {
        // The reason is read before the connection is dropped. No Object exists yet to close it,
        // so that happens here.
        const QString reason = connection.lastError().message();
        QDBusConnection::disconnectFromBus(connectionName);
        return fail(QStringLiteral("cannot connect to %1: %2").arg(busAddress, reason));
    }
    std::unique_ptr<ScriptedPlayer> player(new ScriptedPlayer);
    // From here on Object closes the connection when `player` is destroyed, so the failures below
    // need no cleanup.
    player->m_object = std::make_unique<Object>(connectionName, std::move(script));
    // Registered before the name is claimed, so a client that sees the name appear already gets
    // answers. SingleNode covers this path only, not paths below it.
    if (!connection.registerVirtualObject(objectPath, player->m_object.get(), QDBusConnection::SingleNode))
        return fail(QStringLiteral("cannot register %1").arg(objectPath));
    if (!connection.registerService(busName))
        return fail(QStringLiteral("cannot own %1: %2").arg(busName, connection.lastError().message()));
    return player;
}

// Defined here because deleting m_object needs the complete Object type.
ScriptedPlayer::~ScriptedPlayer() = default;

int ScriptedPlayer::reads(const QString &property) const
{
    // Zero for a property that was never read.
    return m_object->reads(property);
}

bool ScriptedPlayer::connected() const
{
    return m_object->connected();
}

} // namespace quenlark::test
