#pragma once

#include "StateFormat.h"

#include "Quenlark/UserCommand.h"
#include "protocol/PairingKey.h"
#include "protocol/RemoteCommand.h"
#include "protocol/Result.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenlark {

// What one run of quenlarkctl was asked to do, read from its arguments.
struct Invocation {
    Q_DECLARE_TR_FUNCTIONS(quenlark::Invocation)
public:
    enum class Verb {
        command,  // send `command` and wait until the receiver has run it
        query,    // print the state through `format`
        list,     // print the receivers found
        pair,     // check and keep `pairKey` for `pairName`
        help,
        version,
    };

    Verb verb = Verb::help;
    std::optional<GivenCommand> command;
    StateFormat format;
    bool hasFormat = false; // --format was given
    // For "position" and "volume" without an argument: that field as a plain number.
    std::optional<QString> rawField;
    bool json = false;
    bool follow = false;
    // With `follow`: wait for the receiver to come back when it goes away.
    bool reconnect = true;

    std::optional<QString> receiver; // -r NAME
    std::optional<QString> host;     // --host with --port
    quint16 port = 0;
    std::optional<PairingKey> key; // --key
    QString pairName;
    std::optional<PairingKey> pairKey;

    // The receiver's name in messages and for its stored key.
    QString targetName() const;
    // What `command` sends.
    std::optional<RemoteCommand> remoteCommand() const;

    // The commands' lines from UserCommands, then the queries and options.
    static QString helpText();
    // Every verb parse() reads: the commands' from UserCommands, then the queries'.
    static QStringList verbs();

    // `arguments` without the program's name. Fails with the message for a
    // usage error.
    static Result<Invocation, QString> parse(const QStringList &arguments);
};

} // namespace quenlark
