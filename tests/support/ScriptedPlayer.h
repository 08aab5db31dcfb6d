#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <memory>

namespace quenlark::test {

// A small MPRIS player of the test's own on a session bus, for what mpv
// will not do on cue: it answers the adapter's property reads with what the
// test scripted, in any D-Bus type, late if told, or leaves the bus in the
// middle of a call; it toggles on PlayPause and announces that late if told. It lives in this process, on its own bus connection;
// the test's event loop must run for it to answer.
class ScriptedPlayer {
public:
    struct Script {
        QString playbackStatus = QStringLiteral("Playing");
        // Goes on the bus as a{sv}; each value in the D-Bus type of its
        // QVariant (qlonglong "x", qulonglong "t", QStringList "as", …).
        // Metadata of another type altogether replaces the map.
        QVariantMap metadata;
        QVariant metadataOverride;
        QVariant position = qlonglong(0); // microseconds
        QVariant rate = 1.0;
        // Properties answered only after the given time.
        QMap<QString, std::chrono::milliseconds> lateAnswers;
        // Asked for this property, the player leaves the bus without answering.
        QString vanishOn;
        // PlayPause flips the status this much after it answers, and
        // PropertiesChanged says so announceAfter after the flip.
        std::chrono::milliseconds flipAfter{0};
        std::chrono::milliseconds announceAfter{0};
    };

    // Connects to the bus at `busAddress` and owns "org.mpris.MediaPlayer2.`name`";
    // null with the reason in `why` when it cannot. It names no desktop
    // entry, so the adapter takes its bundle identifier from that name.
    static std::unique_ptr<ScriptedPlayer> start(const QString &busAddress, const QString &name, Script script,
                                                 QString *why);
    ~ScriptedPlayer();
    ScriptedPlayer(const ScriptedPlayer &) = delete;
    ScriptedPlayer &operator=(const ScriptedPlayer &) = delete;

    // How many times a property was asked for.
    int reads(const QString &property) const;
    // Whether the player is still on the bus.
    bool connected() const;

private:
    class Object;
    ScriptedPlayer() = default;

    std::unique_ptr<Object> m_object;
};

} // namespace quenlark::test
