/*
 * Fills a ReceiverEnvironment with functions that reach the real desktop: adapter, volume,
 * settings, token store and computer name. Nothing is probed while live() runs; each function does
 * its work when it is called. The executor and watcher factories share one slot for the resident
 * adapter, so makeExecutor has to run before makeWatcher.
 */
#include "Quenlark/ReceiverEnvironment.h"

#include "Quenlark/AppSettings.h"
#include "Quenlark/ComputerName.h"
#include "Quenlark/PlexTokenStore.h"
#include "Quenlark/UserDefaults.h"
#include "desktop/ResourcePaths.h"
#include "receiver/AdapterChangeWatcher.h"
#include "receiver/AdapterNowPlayingBackend.h"
#include "receiver/AdapterPaths.h"
#include "receiver/CommandExecutor.h"
#include "receiver/KeyEventFallbackBackend.h"
#include "receiver/SystemChangeWatcher.h"
#include "receiver/SystemVolumeBackend.h"

#include <QPointer>

#include <QSet>
#include <QStringList>

namespace quenlark {

ReceiverEnvironment ReceiverEnvironment::live(UserDefaults &defaults)
{
    // The lambdas copy this pointer, so each call reads the caller's object as it is then and not
    // a snapshot.
    UserDefaults *settings = &defaults;
    ReceiverEnvironment environment;
    environment.adapterPaths = [] { return AdapterPaths::located(ResourcePaths::resourcesFolder()); };
    environment.selfTest = [](const AdapterPaths &paths, QObject *context, std::function<void(bool)> done) {
        // A test that ends in an error counts the same as one that ran and said no: both give
        // false.
        paths.selfTest(context, [done = std::move(done)](Result<bool> works) { done(works.ok() && *works); });
    };
    // The executor is made first, on the server's thread, and the watcher
    // after it on the same thread hears the players through its adapter.
    auto resident = std::make_shared<QPointer<ResidentAdapter>>();
    environment.makeExecutor = [settings, resident](const AdapterPaths &paths) {
        // The resident adapter is noted before the player is moved into the executor. The QPointer
        // does not keep the adapter alive; it turns null once the adapter is destroyed.
        auto player = std::make_unique<AdapterNowPlayingBackend>(paths, AdapterNowPlayingBackend::defaultTimeout,
                                                                 nullptr, AdapterNowPlayingBackend::Mode::resident);
        *resident = player->resident();
        return std::make_unique<CommandExecutor>(
            std::move(player), std::make_unique<SystemVolumeBackend>(),
            [settings] {
                // An absent list becomes an empty set.
                const QStringList apps = settings->stringList(AppSettings::ignoredAppsKey).value_or(QStringList());
                return QSet<QString>(apps.begin(), apps.end());
            },
            [settings] { return settings->string(AppSettings::fallbackAppKey); },
            std::make_unique<KeyEventFallbackBackend>([] { return PlexTokenStore::shared().token(); }));
    };
    // The slot is read at the call, not at capture; with no executor made yet it holds null.
    environment.makeWatcher = [resident] {
        return std::make_unique<SystemChangeWatcher>(std::make_unique<AdapterChangeWatcher>(*resident));
    };
    environment.detectKind = [](QObject *context, std::function<void(MacKind)> done) {
        MacKind::detect(context, std::move(done));
    };
    environment.computerName = [] { return ComputerName::current(); };
    environment.port = [settings] { return quint16(AppSettings::integer(*settings, AppSettings::receiverPort)); };
    // An unchanged port causes no write: when the setting reads 5000, being handed 5000 returns at
    // once, while 5001 is stored.
    environment.keepPort = [settings](quint16 port) {
        if (AppSettings::integer(*settings, AppSettings::receiverPort) == port)
            return;
        // Not kept, the port is chosen afresh at the next start; the receiver works meanwhile.
        if (Result<void> kept = settings->setInteger(AppSettings::receiverPort.key, port); !kept)
            qWarning("quenlark: could not keep the receiver's port %u: %s", unsigned(port),
                     qPrintable(kept.error().description()));
    };
    environment.advertising = Advertising::on;
    return environment;
}

} // namespace quenlark
