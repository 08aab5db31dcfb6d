#include "Invocation.h"

#include <QCommandLineParser>
#include <QLocale>

#include <cmath>

namespace quenlark {

namespace {

const QString notAKeyText = QStringLiteral(
    "That is not a pairing key: a key is 24 characters in six groups of four, like XXXX-XXXX-XXXX-XXXX-XXXX-XXXX.");

// A plain non-negative number: "30", "0.5".
std::optional<double> amount(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

struct Change {
    double value = 0;
    // Absent for an absolute value; +1 or -1 for "N+" and "N-".
    std::optional<int> sign;
};

std::optional<Change> change(const QString &text)
{
    if (text.endsWith(QLatin1Char('+')) || text.endsWith(QLatin1Char('-'))) {
        const std::optional<double> value = amount(text.chopped(1));
        if (!value)
            return std::nullopt;
        return Change{*value, text.endsWith(QLatin1Char('+')) ? 1 : -1};
    }
    const std::optional<double> value = amount(text);
    if (!value)
        return std::nullopt;
    return Change{*value, std::nullopt};
}

Result<Invocation, QString> withCommand(Invocation invocation, RemoteCommand command)
{
    invocation.verb = Invocation::Verb::command;
    invocation.command = std::move(command);
    return invocation;
}

Result<Invocation, QString> asQuery(Invocation invocation, const QString &defaultPattern)
{
    invocation.verb = Invocation::Verb::query;
    if (!invocation.hasFormat && !defaultPattern.isEmpty())
        invocation.format = *StateFormat::parse(defaultPattern);
    return invocation;
}

} // namespace

QString Invocation::targetName() const
{
    if (receiver)
        return *receiver;
    return host.value_or(QString());
}

QString Invocation::helpText()
{
    return QStringLiteral(
        "Usage: quenlarkctl [OPTION...] COMMAND\n"
        "Control what plays on a Quenlark receiver of the local network.\n"
        "\n"
        "Commands:\n"
        "  play, pause, play-pause, stop, next, previous\n"
        "  position            print the position in seconds\n"
        "  position SECONDS    go to a position; SECONDS+ or SECONDS- skips ahead or back\n"
        "  volume              print the volume, 0 to 1\n"
        "  volume LEVEL        set the volume; LEVEL+ or LEVEL- changes it\n"
        "  mute, unmute\n"
        "  status              print Playing, Paused or Stopped\n"
        "  metadata [FIELD]    print what plays, or one field of it\n"
        "  list                print the receivers found on the network and their kind\n"
        "  pair NAME KEY       keep the pairing key that receiver NAME shows\n"
        "\n"
        "Options:\n"
        "  -r, --receiver NAME   the receiver to control (default: the one chosen last, else the only one)\n"
        "      --host HOST       connect to HOST without discovery (needs --port)\n"
        "      --port PORT       the receiver's port with --host\n"
        "      --key KEY         use this pairing key instead of the stored one\n"
        "  -f, --format FORMAT   print through a template such as '{{artist}} - {{title}}'\n"
        "      --json            print the state as one JSON object\n"
        "  -F, --follow          keep printing whenever the output changes; an empty line\n"
        "                        while the receiver is away, until it is back\n"
        "      --no-reconnect    with --follow: end when the receiver goes away\n"
        "  -h, --help            show this help\n"
        "      --version         show the version\n"
        "\n"
        "Fields: receiver, status, player, title, artist, position, duration, volume, muted;\n"
        "also playerctl's xesam:title, xesam:artist, mpris:length, playerName and album.\n"
        "A query with nothing to show prints nothing and exits with status 1.\n"
        "See quenlarkctl(1) for the exit statuses.\n");
}

Result<Invocation, QString> Invocation::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption receiverOption({QStringLiteral("r"), QStringLiteral("receiver")}, {}, QStringLiteral("NAME"));
    const QCommandLineOption hostOption(QStringLiteral("host"), {}, QStringLiteral("HOST"));
    const QCommandLineOption portOption(QStringLiteral("port"), {}, QStringLiteral("PORT"));
    const QCommandLineOption keyOption(QStringLiteral("key"), {}, QStringLiteral("KEY"));
    const QCommandLineOption formatOption({QStringLiteral("f"), QStringLiteral("format")}, {}, QStringLiteral("FORMAT"));
    const QCommandLineOption jsonOption(QStringLiteral("json"));
    const QCommandLineOption followOption(QStringList{QStringLiteral("F"), QStringLiteral("follow")});
    const QCommandLineOption noReconnectOption(QStringLiteral("no-reconnect"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    parser.addOptions({receiverOption, hostOption, portOption, keyOption, formatOption, jsonOption, followOption,
                       noReconnectOption, helpOption, versionOption});
    if (!parser.parse(QStringList{QStringLiteral("quenlarkctl")} + arguments)) {
        // Qt's own texts end in a period already.
        const QString error = parser.errorText();
        return error.endsWith(QLatin1Char('.')) ? error : error + QLatin1Char('.');
    }

    Invocation invocation;
    if (parser.isSet(helpOption))
        return invocation;
    if (parser.isSet(versionOption)) {
        invocation.verb = Verb::version;
        return invocation;
    }
    if (parser.isSet(receiverOption))
        invocation.receiver = parser.value(receiverOption);
    if (parser.isSet(hostOption) != parser.isSet(portOption))
        return QStringLiteral("--host and --port go together.");
    if (parser.isSet(hostOption)) {
        invocation.host = parser.value(hostOption);
        bool ok = false;
        const uint port = parser.value(portOption).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return QStringLiteral("The port is a number from 1 to 65535.");
        invocation.port = quint16(port);
    }
    if (parser.isSet(keyOption)) {
        invocation.key = PairingKey::fromDisplayString(parser.value(keyOption));
        if (!invocation.key)
            return notAKeyText;
    }
    if (parser.isSet(formatOption)) {
        Result<StateFormat, QString> format = StateFormat::parse(parser.value(formatOption));
        if (!format)
            return format.error();
        invocation.format = std::move(format).value();
        invocation.hasFormat = true;
    }
    invocation.json = parser.isSet(jsonOption);
    invocation.follow = parser.isSet(followOption);
    invocation.reconnect = !parser.isSet(noReconnectOption);
    if (!invocation.follow && !invocation.reconnect)
        return QStringLiteral("--no-reconnect goes with --follow.");

    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return QStringLiteral("Say what to do, for example: quenlarkctl play-pause. See quenlarkctl --help.");
    const QString verb = words.first();
    const QStringList rest = words.mid(1);
    const auto expect = [&](qsizetype count) -> std::optional<QString> {
        if (rest.size() == count)
            return std::nullopt;
        return QStringLiteral("\"%1\" takes %2.").arg(verb, count == 0 ? QStringLiteral("no argument")
                                                                : count == 1 ? QStringLiteral("one argument")
                                                                             : QStringLiteral("%1 arguments").arg(count));
    };

    Result<Invocation, QString> result = QString();
    static const QMap<QString, RemoteCommand> transport = {
        {QStringLiteral("play"), RemoteCommand::play()},
        {QStringLiteral("pause"), RemoteCommand::pause()},
        {QStringLiteral("play-pause"), RemoteCommand::togglePlayPause()},
        {QStringLiteral("stop"), RemoteCommand::stop()},
        {QStringLiteral("next"), RemoteCommand::next()},
        {QStringLiteral("previous"), RemoteCommand::previous()},
        {QStringLiteral("mute"), RemoteCommand::setMuted(true)},
        {QStringLiteral("unmute"), RemoteCommand::setMuted(false)},
    };
    if (transport.contains(verb)) {
        if (auto problem = expect(0))
            return *problem;
        result = withCommand(invocation, transport.value(verb));
    } else if (verb == QLatin1String("position") || verb == QLatin1String("volume")) {
        const bool position = verb == QLatin1String("position");
        if (rest.isEmpty()) {
            invocation.rawField = verb;
            result = asQuery(invocation, {});
        } else {
            if (auto problem = expect(1))
                return *problem;
            const std::optional<Change> wanted = change(rest.first());
            if (!wanted || (!position && !wanted->sign && wanted->value > 1))
                return position ? QStringLiteral("A position is a number of seconds, or a skip such as 10+ or 10-.")
                                : QStringLiteral("A volume is a number from 0 to 1, or a change such as 0.05+ or 0.05-.");
            const double delta = wanted->sign ? *wanted->sign * wanted->value : 0;
            if (position)
                result = withCommand(invocation, wanted->sign ? RemoteCommand::skip(delta) : RemoteCommand::seek(wanted->value));
            else
                result = withCommand(invocation, wanted->sign ? RemoteCommand::adjustVolume(delta)
                                                              : RemoteCommand::setVolume(wanted->value));
        }
    } else if (verb == QLatin1String("status")) {
        if (auto problem = expect(0))
            return *problem;
        result = asQuery(invocation, QStringLiteral("{{status}}"));
    } else if (verb == QLatin1String("metadata")) {
        if (rest.size() > 1)
            return QStringLiteral("\"metadata\" takes at most one field.");
        const std::optional<QString> field = rest.isEmpty() ? std::nullopt : StateFormat::field(rest.first());
        if (!rest.isEmpty() && !field)
            return QStringLiteral("Unknown field \"%1\"; known fields: %2.")
                .arg(rest.first(), StateFormat::fieldNames.join(QStringLiteral(", ")));
        result = asQuery(invocation, field ? QStringLiteral("{{%1}}").arg(*field) : QString());
    } else if (verb == QLatin1String("list")) {
        if (auto problem = expect(0))
            return *problem;
        invocation.verb = Verb::list;
        result = invocation;
    } else if (verb == QLatin1String("pair")) {
        if (auto problem = expect(2))
            return *problem;
        invocation.verb = Verb::pair;
        invocation.pairName = rest.at(0).trimmed();
        if (invocation.pairName.isEmpty())
            return QStringLiteral("The receiver's name is empty.");
        invocation.pairKey = PairingKey::fromDisplayString(rest.at(1));
        if (!invocation.pairKey)
            return notAKeyText;
        result = invocation;
    } else if (verb == QLatin1String("help")) {
        return Invocation{};
    } else {
        return QStringLiteral("Unknown command \"%1\". See quenlarkctl --help.").arg(verb);
    }

    if (result && result->verb != Verb::query) {
        if (result->follow)
            return QStringLiteral("--follow goes with status, metadata, position and volume.");
        if (result->hasFormat || (result->json && result->verb != Verb::list))
            return QStringLiteral("--format and --json go with status, metadata, position and volume.");
    }
    return result;
}

} // namespace quenlark
