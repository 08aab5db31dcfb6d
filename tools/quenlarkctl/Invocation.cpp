/*
 * Turns the words of the command line into an Invocation, or into a message saying what is wrong
 * with them. parse() reads the options first, then matches the verb: commands come from the
 * UserCommands rows, whose unit and form decide which argument fits, while the other verbs are
 * handled by name. Queries are given a StateFormat to print through. Options that do not suit the
 * verb are refused at the end, once the verb is known. The help text and the list of verbs draw on
 * the same rows, so a new command row shows up in both.
 */
#include "Invocation.h"

#include "Quenlark/UserCommands.h"

#include <QCommandLineParser>
#include <QLocale>

#include <cmath>

namespace quenlark {

namespace {

using namespace Qt::Literals::StringLiterals;
using UserCommands::Form;
using UserCommands::Row;
using UserCommands::Unit;

QString notAKeyText()
{
    return Invocation::tr(
        "That is not a pairing key: a key is 24 characters in six groups of four, like XXXX-XXXX-XXXX-XXXX-XXXX-XXXX.");
}

// A plain non-negative number: "30", "0.5".
std::optional<double> amount(const QString &text)
{
    // Read in the C locale, so "0.5" means the same whatever language the user has set. Infinity,
    // NaN and negative numbers are refused; a direction is written after the number instead.
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// An argument as written, before a row gives it a meaning: "10-" is value 10 with sign -1, "10" is
// value 10 without a sign. The value itself is not negative.
struct Change {
    double value = 0;
    // Absent for an absolute value; +1 or -1 for "N+" and "N-".
    std::optional<int> sign;
};

std::optional<Change> change(const QString &text)
{
    // The sign stands last because a word such as -10 would be read as an option. "10+" is cut to
    // "10" for amount(); a lone "+" leaves an empty text, which is no number.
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

// The form an argument is written in.
Form formOf(const Change &change)
{
    if (!change.sign)
        return Form::absolute;
    return *change.sign > 0 ? Form::ahead : Form::back;
}

// What a verb's argument may be, said when it is something else.
QString badArgumentText(Unit unit)
{
    // Only reached for verbs that take a value, so whatever is not in seconds is a volume level.
    if (unit == Unit::seconds)
        return Invocation::tr("A position is a number of seconds, or a skip such as 10+ or 10-.");
    return Invocation::tr("A volume is a number from 0 to 1, or a change such as 0.05+ or 0.05-.");
}

// SECONDS, LEVEL+: a row's argument as --help shows it.
QString argumentName(const Row &row)
{
    // Empty for a command without an argument; helpText() trims the space that this leaves after
    // the verb.
    if (row.unit == Unit::none)
        return QString();
    QString name = row.unit == Unit::seconds ? Invocation::tr("SECONDS") : Invocation::tr("LEVEL");
    if (row.form == Form::ahead)
        name += u'+';
    else if (row.form == Form::back)
        name += u'-';
    return name;
}

QString takesText(const QString &verb, qsizetype count)
{
    if (count == 0)
        return Invocation::tr("\"%1\" takes no argument.").arg(verb);
    if (count == 1)
        return Invocation::tr("\"%1\" takes one argument.").arg(verb);
    return Invocation::tr("\"%1\" takes %2 arguments.").arg(verb).arg(count);
}

// The rows of `verb`, in the catalogue's order; none when it names no command.
QList<const Row *> rowsOf(const QString &verb)
{
    // Holds pointers to the catalogue's rows, not copies, so they are good only as long as those
    // rows are.
    QList<const Row *> spoken;
    for (const Row &row : UserCommands::rows())
        if (row.verb == verb)
            spoken.append(&row);
    return spoken;
}

// The row of `spoken`, the rows of `verb`, whose form the argument has, with
// the amount it spells out; the first such row, since rows that differ in
// their settings alone (the short and long skips) are one command on the
// command line.
Result<GivenCommand, QString> givenCommand(const QString &verb, const QList<const Row *> &spoken,
                                           const QStringList &rest)
{
    // The list must not be empty, which parse() checks before calling. The first row's unit speaks
    // for the whole verb, so rows that share a verb need the same unit.
    const Unit unit = spoken.first()->unit;
    if (unit == Unit::none) {
        if (!rest.isEmpty())
            return takesText(verb, 0);
        return GivenCommand{spoken.first()->command};
    }
    if (rest.size() != 1)
        return takesText(verb, 1);
    const std::optional<Change> wanted = change(rest.first());
    // Only an absolute level is held to 1: "1.5" is refused, while "1.5+" passes as a change.
    // Positions have no upper bound here, as the length of what plays is unknown.
    if (!wanted || (unit == Unit::level && !wanted->sign && wanted->value > 1))
        return badArgumentText(unit);
    // The sign goes into the amount: "10-" has the form back and gives -10, "10+" gives 10, and
    // "30" has the form absolute and gives 30.
    for (const Row *row : spoken)
        if (row->form == formOf(*wanted))
            return GivenCommand{row->command, wanted->sign.value_or(1) * wanted->value};
    // The argument is well written, but the verb has no row of that form.
    return badArgumentText(unit);
}

Result<Invocation, QString> asQuery(Invocation invocation, const QString &defaultPattern)
{
    invocation.verb = Invocation::Verb::query;
    // A template from --format comes before the verb's own. The parse result is taken without a
    // check, so a default pattern must be one that StateFormat accepts. An empty one leaves the
    // format as constructed.
    if (!invocation.hasFormat && !defaultPattern.isEmpty())
        invocation.format = *StateFormat::parse(defaultPattern);
    return invocation;
}

} // namespace

QString Invocation::targetName() const
{
    // The -r name comes first even with --host: the host says where to connect, the name says
    // whose stored key to use.
    if (receiver)
        return *receiver;
    return host.value_or(QString());
}

std::optional<RemoteCommand> Invocation::remoteCommand() const
{
    // Empty for the verbs that send nothing. CtlSession::sendCommand() takes the value unchecked
    // and relies on parse() having set a command for Verb::command.
    if (!command)
        return std::nullopt;
    return UserCommands::remote(*command);
}

QString Invocation::helpText()
{
    // The commands' lines grouped by verb, in the catalogue's order; the two
    // skip lengths say the same on the command line.
    const auto line = [](const QString &usage, const QString &summary) {
        // Pads the usage to 19 characters so that the summaries line up: "metadata [FIELD]" has 16
        // and gets three more spaces. A longer usage is not cut, it only pushes its summary to the
        // right.
        return "  "_L1 + (summary.isEmpty() ? usage : usage.leftJustified(19) + u' ' + summary) + u'\n';
    };
    QString commands;
    QStringList usages;
    // Going through the verbs outside and the rows inside keeps the lines of one verb together,
    // even if its rows are apart in the catalogue.
    for (QLatin1StringView verb : UserCommands::verbs()) {
        for (const Row &row : UserCommands::rows()) {
            const QString usage = QStringList{verb, argumentName(row)}.join(u' ').trimmed();
            // Rows that read the same on the command line give the same usage, and only the first
            // of them is listed.
            if (row.verb != verb || usages.contains(usage))
                continue;
            usages.append(usage);
            commands += line(usage, tr(row.summary));
        }
    }
    return tr("Usage: quenlarkctl [OPTION...] COMMAND\n"
              "Control what plays on a Quenlark receiver of the local network.\n")
        + u'\n' + tr("Commands:\n") + commands
        + line(u"position"_s, tr("print the position in seconds"))
        + line(u"volume"_s, tr("print the volume, 0 to 1"))
        + line(u"status"_s, tr("print Playing, Paused or Stopped"))
        + line(tr("metadata [FIELD]"), tr("print what plays, or one field of it"))
        + line(u"list"_s, tr("print the receivers found on the network and their kind"))
        + line(tr("pair NAME KEY"), tr("keep the pairing key that receiver NAME shows"))
        + u'\n'
        + tr("Options:\n"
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
             "      --version         show the version\n")
        + u'\n'
        + tr("Fields: receiver, status, player, title, artist, position, duration, volume, muted;\n"
             "also playerctl's xesam:title, xesam:artist, mpris:length, playerName and album.\n"
             "A query with nothing to show prints nothing and exits with status 1.\n"
             "See quenlarkctl(1) for the exit statuses.\n");
}

QStringList Invocation::verbs()
{
    QStringList verbs;
    for (QLatin1StringView verb : UserCommands::verbs())
        verbs.append(verb);
    // These verbs are no rows of the catalogue; parse() matches them by name, so a new one has to
    // be added in both places. The completion script is filled from this list.
    return verbs + QStringList{u"status"_s, u"metadata"_s, u"list"_s, u"pair"_s};
}

Result<Invocation, QString> Invocation::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // A single dash followed by several letters is one option name: -json is read as --json, and
    // -Fh is not -F with -h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Lets options follow the verb, as in "status --json".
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
    // QCommandLineParser skips the first entry as the program's name, which `arguments` does not
    // contain, so one is put in front.
    if (!parser.parse(QStringList{QStringLiteral("quenlarkctl")} + arguments)) {
        // Qt's own texts end in a period already.
        const QString error = parser.errorText();
        return error.endsWith(QLatin1Char('.')) ? error : error + QLatin1Char('.');
    }

    // Returned unchanged it asks for the help. Help and version are settled before the other
    // options are checked, so --help works next to a bad port too.
    Invocation invocation;
    if (parser.isSet(helpOption))
        return invocation;
    if (parser.isSet(versionOption)) {
        invocation.verb = Verb::version;
        return invocation;
    }
    if (parser.isSet(receiverOption))
        invocation.receiver = parser.value(receiverOption);
    // True when exactly one of the two is given.
    if (parser.isSet(hostOption) != parser.isSet(portOption))
        return tr("--host and --port go together.");
    if (parser.isSet(hostOption)) {
        invocation.host = parser.value(hostOption);
        bool ok = false;
        // Read into a wider type than the port's own, so that 65536 is seen and refused rather
        // than wrapped to 0. After the check the value fits quint16.
        const uint port = parser.value(portOption).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return tr("The port is a number from 1 to 65535.");
        invocation.port = quint16(port);
    }
    if (parser.isSet(keyOption)) {
        invocation.key = PairingKey::fromDisplayString(parser.value(keyOption));
        if (!invocation.key)
            return notAKeyText();
    }
    if (parser.isSet(formatOption)) {
        // A faulty template ends here with the parser's own message, before there is any search
        // for a receiver.
        Result<StateFormat, QString> format = StateFormat::parse(parser.value(formatOption));
        if (!format)
            return format.error();
        invocation.format = std::move(format).value();
        invocation.hasFormat = true;
    }
    invocation.json = parser.isSet(jsonOption);
    invocation.follow = parser.isSet(followOption);
    invocation.reconnect = !parser.isSet(noReconnectOption);
    // Reconnecting is the default, so it is off only when --no-reconnect was given, which means
    // nothing without --follow.
    if (!invocation.follow && !invocation.reconnect)
        return tr("--no-reconnect goes with --follow.");

    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return tr("Say what to do, for example: quenlarkctl play-pause. See quenlarkctl --help.");
    const QString verb = words.first();
    const QStringList rest = words.mid(1);

    // Starts as an error with an empty text, since a Result needs one or the other; each branch
    // below replaces it or returns.
    Result<Invocation, QString> result = QString();
    const QList<const Row *> spoken = rowsOf(verb);
    const Row *command = spoken.isEmpty() ? nullptr : spoken.first();
    // A command's verb that is a field's name, such as "position", prints
    // that field without its argument.
    if (command && command->unit != Unit::none && rest.isEmpty() && StateFormat::field(verb)) {
        // So "volume" prints the level and "volume 0.5" sets it. No pattern is passed:
        // CtlOutput::stateLine() prints the field as a bare number unless --json or --format asks
        // for something else.
        invocation.rawField = verb;
        result = asQuery(invocation, {});
    } else if (command) {
        Result<GivenCommand, QString> given = givenCommand(verb, spoken, rest);
        if (!given)
            return given.error();
        invocation.verb = Verb::command;
        invocation.command = *given;
        result = invocation;
    } else if (verb == "status"_L1) {
        if (!rest.isEmpty())
            return takesText(verb, 0);
        // The same as giving this template with --format, which is why a template from the user
        // can take its place.
        result = asQuery(invocation, u"{{status}}"_s);
    } else if (verb == "metadata"_L1) {
        if (rest.size() > 1)
            return tr("\"metadata\" takes at most one field.");
        // Without a field the pattern stays empty, and the format is the user's template or the
        // default one. With one, the name that StateFormat::field() returns goes into the pattern,
        // not the word as typed.
        const std::optional<QString> field = rest.isEmpty() ? std::nullopt : StateFormat::field(rest.first());
        if (!rest.isEmpty() && !field)
            return tr("Unknown field \"%1\"; known fields: %2.")
                .arg(rest.first(), StateFormat::fieldNames.join(u", "_s));
        result = asQuery(invocation, field ? u"{{%1}}"_s.arg(*field) : QString());
    } else if (verb == "list"_L1) {
        if (!rest.isEmpty())
            return takesText(verb, 0);
        invocation.verb = Verb::list;
        result = invocation;
    } else if (verb == "pair"_L1) {
        if (rest.size() != 2)
            return takesText(verb, 2);
        invocation.verb = Verb::pair;
        // Spaces around the name are dropped before the check, so a name of spaces alone counts as
        // empty.
        invocation.pairName = rest.at(0).trimmed();
        if (invocation.pairName.isEmpty())
            return tr("The receiver's name is empty.");
        // Checked here, so that CtlSession can use pairKey without a test of its own and a
        // mistyped key fails before any search.
        invocation.pairKey = PairingKey::fromDisplayString(rest.at(1));
        if (!invocation.pairKey)
            return notAKeyText();
        result = invocation;
    } else if (verb == "help"_L1) {
        // A fresh Invocation, so options read so far are dropped and the checks below do not
        // apply.
        return Invocation{};
    } else {
        return tr("Unknown command \"%1\". See quenlarkctl --help.").arg(verb);
    }

    // Needs the verb, hence the place at the end. A list may be printed as JSON but not through a
    // template: "list --json" passes, while "list --format" with a template and "pair" with --json
    // are refused.
    if (result && result->verb != Verb::query) {
        if (result->follow)
            return tr("--follow goes with status, metadata, position and volume.");
        if (result->hasFormat || (result->json && result->verb != Verb::list))
            return tr("--format and --json go with status, metadata, position and volume.");
    }
    return result;
}

} // namespace quenlark
