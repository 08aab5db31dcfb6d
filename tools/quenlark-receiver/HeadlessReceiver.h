#pragma once

#include "Quenlark/KeyStoring.h"
#include "Quenlark/ReceiverEnvironment.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace quenlark {

class ReceiverModel;

// The receiver role without a desktop: runs the receiver model until asked to
// stop, and writes one line to standard error per event. The key is written
// only when `showPairing` asks for it, as a hint to pair under the name
// advertised. Warnings (the receiver's own through Qt's, and Qt's) go to the
// same log while it runs, and one that repeats is written once and then
// counted (RepeatedLineLog).
class HeadlessReceiver : public QObject {
    Q_OBJECT
public:
    // The exit statuses, documented in quenlark-receiver(1).
    enum Status : int {
        success = 0,
        failed = 1,
        usage = 2,
        adapterMissing = 3,
        listenFailed = 4, // includes a missing Avahi daemon
        noKey = 5,
    };

    HeadlessReceiver(std::unique_ptr<KeyStoring> keyStore, ReceiverEnvironment environment, bool showPairing,
                    QObject *parent = nullptr);
    ~HeadlessReceiver() override;

    void start();
    // Closes every connection and withdraws the service, then finishes with success.
    void stop();

    // An event, written as it comes; thread-safe.
    static void log(const QString &line);
    // One of the receiver model's texts kept as a constant, as the model shows it.
    static QString modelText(const QString &text);

signals:
    // Once, with the exit status.
    void finished(int status);

private:
    void statusChanged();

    std::unique_ptr<ReceiverModel> m_model;
    QTimer m_repeatCounts;
    bool m_showPairing;
    QString m_pairingShownFor;
    bool m_finished = false;
    int m_controllers = 0;
};

} // namespace quenlark
