#pragma once

#include "link/BrowserEvent.h"
#include "protocol/ReceiverService.h"

#include <QObject>

namespace quenlark {

// Discovery of receivers: the object is the stream. Browsing for
// "_quenlark._tcp" starts when it is made and stops when it is destroyed;
// every receiver that answers is listed, this computer's own included.
class ReceiverBrowser : public QObject {
    Q_OBJECT
public:
    static inline const QString &serviceType = ReceiverService::type;

    // A new stream, owned by `parent` (or by the caller when it is null).
    static ReceiverBrowser *events(QObject *parent);

    // The receivers by name, in ascending order of the names' Unicode scalar
    // values after canonical composition ("Kitchen", "Studio", "attic").
    static void sortByName(QList<DiscoveredReceiver> &receivers);

signals:
    // Never ends by itself: browser errors are reported as
    // localNetworkDenied where ConnectionFailure says so, else dropped.
    void event(const quenlark::BrowserEvent &event);

private:
    explicit ReceiverBrowser(QObject *parent);
};

} // namespace quenlark
