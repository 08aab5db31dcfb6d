/*
 * Checks the command line, picks a key store, then either prints a key and exits or runs the
 * receiver in the event loop until it finishes. Bad arguments return before the key store is
 * touched. Key lookups and saves answer through callbacks that end the event loop with an exit
 * status, so the loop is entered after the question is asked. A key lost to a damaged file stops
 * both paths before a new one is made, unless --new-key asks for it. The store moves into the
 * service near the end, so whatever else needs it comes first.
 */
#include "FileKeyStore.h"
#include "KeyStoreChoice.h"
#include "HeadlessReceiver.h"
#include "TerminationSignals.h"

#include "Quenlark/ReceiverEnvironment.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/UserDefaults.h"
#include "protocol/ServiceAdvertiser.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using namespace quenlark;

namespace {

// Only marked for translation here; the lookup happens where the text is printed, and must use the
// same context, "quenlark-receiver".
const char *const helpText = QT_TRANSLATE_NOOP("quenlark-receiver",
    "Usage: quenlark-receiver [OPTION...]\n"
    "Run the Quenlark receiver: controllers on the local network that hold its\n"
    "pairing key see and control what plays here. Runs until SIGINT or SIGTERM.\n"
    "\n"
    "Options:\n"
    "      --name NAME      advertise under NAME instead of the computer's name\n"
    "      --port PORT      listen on TCP port PORT (another when it is taken)\n"
    "                       instead of the port kept from the last start\n"
    "      --show-key       print the pairing key and exit\n"
    "      --new-key        replace the pairing key, print it and exit\n"
    "      --show-pairing   once listening, print how to pair with this receiver\n"
    "  -h, --help           show this help\n"
    "      --version        show the version\n"
    "\n"
    "See quenlark-receiver(1) for the exit statuses.\n");

// Standard output gets the key and nothing else, so a script can capture it; the notice about
// pairing again goes to standard error.
void finishWithKey(const PairingKey &key, bool replaced)
{
    std::printf("%s\n", key.displayString().toUtf8().constData());
    std::fflush(stdout);
    if (replaced)
        HeadlessReceiver::log(QCoreApplication::translate("quenlark-receiver",
            "The pairing key was replaced: controllers paired before must pair again (quenlarkctl pair NAME KEY). "
            "A receiver that is running keeps the old key until it starts again."));
    QCoreApplication::exit(HeadlessReceiver::success);
}

const char *const damagedKeyText = QT_TRANSLATE_NOOP("quenlark-receiver",
    "This receiver's key could not be read from the damaged key file, and a new key would leave every "
    "controller paired with it unable to connect: it makes none. quenlark-receiver --new-key makes one, "
    "and controllers then pair again (quenlarkctl pair NAME KEY).");

// Whether the store is a key file that was damaged when the key was looked for.
bool keyLostToDamage(KeyStoring &store)
{
    // The cast gives null for a store that is not a file, and the answer is then false. The flag
    // describes the last read, so this means something only after a load.
    const auto *file = dynamic_cast<FileKeyStore *>(&store);
    return file && file->damaged();
}

// The stored key, or a new one made and stored now; printed either way.
void keyCommand(KeyStoring &store, bool replace)
{
    // Captures the store by reference, so the store must live until the event loop has ended; in
    // main it does.
    auto makeKey = [&store, replace] {
        const std::optional<PairingKey> key = PairingKey::generate();
        if (!key) {
            HeadlessReceiver::log(HeadlessReceiver::modelText(ReceiverModel::keyGenerationFailedText));
            return QCoreApplication::exit(HeadlessReceiver::noKey);
        }
        // The key is copied into the callback because the local one is gone by the time a queued
        // answer arrives. It is printed only after the save succeeded, so no key is shown that was
        // not stored.
        store.save(*key, ReceiverModel::keyAccount, qApp, [key = *key, replace](Result<void> saved) {
            if (!saved) {
                HeadlessReceiver::log(QCoreApplication::translate("quenlark-receiver", "Could not save the key: %1")
                                          .arg(saved.error().description()));
                return QCoreApplication::exit(HeadlessReceiver::noKey);
            }
            finishWithKey(key, replace);
        });
    };
    // Replacing needs no lookup, which is why --new-key works where the damaged file has lost the
    // old key. The file store still merges the new key into whatever entries it could salvage.
    if (replace)
        return makeKey();
    store.load(ReceiverModel::keyAccount, qApp, [&store, makeKey](std::optional<PairingKey> key) {
        if (key)
            return finishWithKey(*key, false);
        if (keyLostToDamage(store)) {
            HeadlessReceiver::log(QCoreApplication::translate("quenlark-receiver", damagedKeyText));
            return QCoreApplication::exit(HeadlessReceiver::noKey);
        }
        // Reached only when no key is stored and no damage explains that. `replace` is false here,
        // so the notice about pairing again is not written.
        makeKey();
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Set before any key store exists, because the file store's warnings on standard error begin
    // with this name.
    QCoreApplication::setApplicationName(QStringLiteral("quenlark-receiver"));

    QCommandLineParser parser;
    const QCommandLineOption nameOption(QStringLiteral("name"), {}, QStringLiteral("NAME"));
    const QCommandLineOption portOption(QStringLiteral("port"), {}, QStringLiteral("PORT"));
    const QCommandLineOption showKeyOption(QStringLiteral("show-key"));
    const QCommandLineOption newKeyOption(QStringLiteral("new-key"));
    const QCommandLineOption showPairingOption(QStringLiteral("show-pairing"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    parser.addOptions({nameOption, portOption, showKeyOption, newKeyOption, showPairingOption, helpOption, versionOption});
    // parse() leaves errors to the caller, whereas process() would end the program itself with a
    // status of its own choosing.
    if (!parser.parse(app.arguments())) {
        HeadlessReceiver::log(parser.errorText());
        return HeadlessReceiver::usage;
    }
    if (!parser.positionalArguments().isEmpty()) {
        HeadlessReceiver::log(QCoreApplication::translate("quenlark-receiver",
                                                        "Unexpected argument \"%1\". See quenlark-receiver --help.")
                                 .arg(parser.positionalArguments().first()));
        return HeadlessReceiver::usage;
    }
    // Comes after the check for stray arguments, so "--help extra" is a usage error and prints no
    // help.
    if (parser.isSet(helpOption)) {
        std::fputs(qUtf8Printable(QCoreApplication::translate("quenlark-receiver", helpText)), stdout);
        return HeadlessReceiver::success;
    }
    if (parser.isSet(versionOption)) {
        std::printf("quenlark-receiver %s\n", QUENLARK_VERSION);
        return HeadlessReceiver::success;
    }
    if (parser.isSet(showKeyOption) && parser.isSet(newKeyOption)) {
        HeadlessReceiver::log(
            QCoreApplication::translate("quenlark-receiver", "--show-key and --new-key exclude each other."));
        return HeadlessReceiver::usage;
    }
    // Blanks alone count as empty: --name "  " is refused below, while an absent option also gives
    // an empty name but passes and leaves the computer's name in use.
    const QString name = parser.value(nameOption).trimmed();
    if (parser.isSet(nameOption) && name.isEmpty()) {
        HeadlessReceiver::log(QCoreApplication::translate("quenlark-receiver", "The name is empty."));
        return HeadlessReceiver::usage;
    }
    // The computer's own name is shortened to fit; a name given is taken as it is or not at all.
    if (name.toUtf8().size() > ServiceAdvertiser::nameLimit) {
        HeadlessReceiver::log(QCoreApplication::translate("quenlark-receiver",
                                                        "The name is %1 bytes long; DNS-SD allows at most %2 bytes.")
                                 .arg(name.toUtf8().size())
                                 .arg(ServiceAdvertiser::nameLimit));
        return HeadlessReceiver::usage;
    }

    bool portRead = false;
    // Without --port the value is empty and the conversion fails, which the check ignores. With
    // it, "abc" and "-1" fail to convert, and "0" and "70000" convert but fall outside the range.
    const uint port = parser.value(portOption).toUInt(&portRead);
    if (parser.isSet(portOption) && (!portRead || port == 0 || port > 65535)) {
        HeadlessReceiver::log(QCoreApplication::translate("quenlark-receiver", "The port must be a number from 1 to 65535."));
        return HeadlessReceiver::usage;
    }

    KeyStoreChoice keys = KeyStoreChoice::make();
    if (keys.keyFile)
        HeadlessReceiver::log(QCoreApplication::translate("quenlark-receiver",
                                                        "No Secret Service is running: the pairing key is kept in %1, "
                                                        "readable only by this user.")
                                 .arg(*keys.keyFile));

    // The commands only start the work; the exit status comes from the callback that runs inside
    // this event loop.
    if (parser.isSet(showKeyOption) || parser.isSet(newKeyOption)) {
        keyCommand(*keys.store, parser.isSet(newKeyOption));
        return app.exec();
    }

    UserDefaults defaults;
    ReceiverEnvironment environment = ReceiverEnvironment::live(defaults);
    if (!name.isEmpty())
        environment.computerName = [name] { return name; };
    // The receiver would make a key of its own where it finds none; not where a damaged file lost it.
    if (keys.keyFile) {
        bool lost = false;
        // The file store queues its answer, so the loop below has to run for `lost` to be set. The
        // callback may hold references to locals because that loop ends before they go out of
        // scope. The status passed to exit() only ends this loop and is not used.
        keys.store->load(ReceiverModel::keyAccount, &app, [&](std::optional<PairingKey> key) {
            lost = !key && keyLostToDamage(*keys.store);
            QCoreApplication::exit(HeadlessReceiver::success);
        });
        app.exec();
        if (lost) {
            HeadlessReceiver::log(QCoreApplication::translate("quenlark-receiver", damagedKeyText));
            return HeadlessReceiver::noKey;
        }
    }
    // A port given for this run leaves the kept one as it is.
    if (parser.isSet(portOption)) {
        // The range check above ensures that the cast to 16 bits loses nothing.
        environment.port = [port] { return quint16(port); };
        environment.keepPort = {};
    }
    // From here `keys.store` is null, so the damage check has to come before this.
    HeadlessReceiver service(std::move(keys.store), std::move(environment), parser.isSet(showPairingOption));
    // Queued because the receiver can fail while start() is still running: exit() does nothing
    // before exec(), so a direct call would lose the status and leave the program running.
    QObject::connect(&service, &HeadlessReceiver::finished, &app, [](int status) { QCoreApplication::exit(status); },
                     Qt::QueuedConnection);
    // The underscore avoids Qt's `signals` macro.
    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::received, &service, [&service](int number) {
        HeadlessReceiver::log(QCoreApplication::translate("quenlark-receiver", "Received %1.")
                                  .arg(QLatin1String(number == SIGINT ? "SIGINT" : "SIGTERM")));
        // Ends in finished(success), which leaves the event loop. After a failure stop() does
        // nothing, so the failure's status stands.
        service.stop();
    });
    service.start();
    return app.exec();
}
