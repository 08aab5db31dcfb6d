/*
 * Turns the service browser's signals into BrowserEvents. Each change arrives as the whole set of
 * services, is converted to receivers, sorted by name and sent on as one complete list, so a
 * listener can replace what it holds. The inner browser is a child of this object and ends with
 * it.
 */
#include "link/ReceiverBrowser.h"

#include "link/ConnectionFailure.h"
#include "protocol/ServiceBrowser.h"

#include <algorithm>

namespace quenlark {

namespace {

// A kind entry that is missing, null or not accepted by MacKind gives the generic kind, so a
// receiver is never left out because of it.
DiscoveredReceiver receiver(const ServiceBrowser::Service &service)
{
    const auto entry = service.txt.constFind(ReceiverService::kindKey);
    const std::optional<MacKind> kind =
        entry == service.txt.cend() || entry->isNull() ? std::nullopt : MacKind::fromRawValue(QString::fromUtf8(*entry));
    return DiscoveredReceiver{service.endpoint.name, service.endpoint, kind.value_or(MacKind::generic)};
}

} // namespace

ReceiverBrowser *ReceiverBrowser::events(QObject *parent)
{
    return new ReceiverBrowser(parent);
}

ReceiverBrowser::ReceiverBrowser(QObject *parent)
    : QObject(parent)
{
    auto *browser = new ServiceBrowser(serviceType, this);
    connect(browser, &ServiceBrowser::servicesChanged, this, [this](const QList<ServiceBrowser::Service> &services) {
        // Built anew from the complete set every time, never from the change.
        QList<DiscoveredReceiver> receivers;
        receivers.reserve(services.size());
        for (const ServiceBrowser::Service &service : services)
            receivers.append(receiver(service));
        sortByName(receivers);
        emit event(BrowserEvent::receivers(std::move(receivers)));
    });
    connect(browser, &ServiceBrowser::ready, this, [this] { emit event(BrowserEvent::ready()); });
    connect(browser, &ServiceBrowser::failed, this, [this](const Error &error) {
        if (ConnectionFailure::classify(error) == ConnectionFailure::localNetworkDenied)
            emit event(BrowserEvent::localNetworkDenied());
    });
}

void ReceiverBrowser::sortByName(QList<DiscoveredReceiver> &receivers)
{
    // Each key is made once, not per comparison. Code points are compared, not UTF-16 units:
    // U+FF21 comes before U+1F600, although the latter starts with the lower unit 0xD83D.
    std::vector<std::pair<QList<uint>, DiscoveredReceiver>> keyed;
    keyed.reserve(receivers.size());
    for (DiscoveredReceiver &receiver : receivers)
        keyed.emplace_back(receiver.name.normalized(QString::NormalizationForm_C).toUcs4(), std::move(receiver));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    receivers.clear();
    for (auto &[key, receiver] : keyed)
        receivers.append(std::move(receiver));
}

} // namespace quenlark
