#pragma once

#include <QObject>
#include <QString>

namespace quenlark {

// Tells the receiver's server that what it reads may have changed (a player
// or the sound server said so), so that controllers learn of it before the
// next poll. It only hints: the server still reads, and sends only what a
// reading shows to have changed. Lives on the server's thread.
class ChangeWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Begins listening. Called when the first controller is in, again after
    // each unwatch(), never twice in a row.
    virtual void watch() = 0;
    // Stops listening and lets go of what watching holds (bus connections,
    // subscriptions), so that a receiver nobody listens to costs nothing.
    virtual void unwatch() = 0;

signals:
    void changed();
    // A source of changes that cannot be listened to, and why: its changes
    // are seen by polling alone. At most once per source and outage: a
    // source that stays away is not reported again.
    void unavailable(const QString &reason);
    // A source reported unavailable is heard again; what, in a sentence.
    void available(const QString &what);
};

} // namespace quenlark
