/*
 * Turns a receiver's state into a flat JSON object and prints that object as a table or through a
 * template. fields() does the rounding and marks missing values as null; text() then turns a
 * single value into what is printed. parse() resolves playerctl's names to field names once, so
 * render() only looks up names in the object it is given. A default-constructed format prints the
 * table, a parsed one its pieces in order.
 */
#include "StateFormat.h"

#include <QJsonValue>
#include <QLocale>
#include <QMap>

#include <cmath>

namespace quenlark {

namespace {

// Absent text becomes an explicit null, so the key stays in the JSON and differs from an empty
// title.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// To 6 decimals: a position of 12.001683937000001 is 12.001684 to anyone
// reading it.
double rounded(double number, double scale = 1e6)
{
    return std::round(number * scale) / scale;
}

// A volume to 4 decimals, finer than a whole step of the sound server's
// (1/65536) and no finer: 0.54998779296875, 36044 steps, reads 0.55, and a
// float's 0.199997 reads 0.2.
double roundedVolume(double volume)
{
    return rounded(volume, 1e4);
}

QJsonValue optionalNumber(const std::optional<double> &number)
{
    return number ? QJsonValue(rounded(*number)) : QJsonValue(QJsonValue::Null);
}

// Kept out of fieldNames, so neither the table nor fields() carries it. It must stay above
// playerctlNames, which copies it during static initialisation, in order of definition within this
// file.
const QString albumName = QStringLiteral("album");

// "1:05", "1:02:03": whole seconds, as players show them.
QString clockText(double seconds)
{
    // Negative times count as 0 and fractions are cut, not rounded: 65.9 gives 65, printed "1:05".
    // 3723 gives 1 hour, 62 % 60 = 2 minutes and 3 seconds, "1:02:03".
    const qint64 whole = qint64(std::floor(std::max(0.0, seconds)));
    const qint64 hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

} // namespace

const QStringList StateFormat::fieldNames = {
    QStringLiteral("receiver"), QStringLiteral("status"),   QStringLiteral("player"),
    QStringLiteral("title"),    QStringLiteral("artist"),   QStringLiteral("position"),
    QStringLiteral("duration"), QStringLiteral("volume"),   QStringLiteral("muted"),
};

namespace {

// playerctl's names for the fields, and the field each stands for.
const QList<std::pair<QString, QString>> playerctlNames = {
    {QStringLiteral("xesam:title"), QStringLiteral("title")},
    {QStringLiteral("xesam:artist"), QStringLiteral("artist")},
    {QStringLiteral("xesam:album"), albumName},
    {QStringLiteral("mpris:length"), QStringLiteral("duration")},
    {QStringLiteral("playerName"), QStringLiteral("player")},
};

} // namespace

QStringList StateFormat::knownNames()
{
    QStringList names = fieldNames;
    names.append(albumName);
    for (const auto &[playerctlName, field] : playerctlNames)
        names.append(playerctlName);
    return names;
}

// Field names map to themselves and playerctl's to their field, so "mpris:length" gives
// "duration". The match is exact, including case.
std::optional<QString> StateFormat::field(const QString &name)
{
    if (fieldNames.contains(name) || name == albumName)
        return name;
    for (const auto &[playerctlName, field] : playerctlNames)
        if (playerctlName == name)
            return field;
    return std::nullopt;
}

QJsonObject StateFormat::fields(const RemoteState &state, const QString &receiver, const QDateTime &now)
{
    const std::optional<NowPlayingInfo> &playing = state.nowPlaying;
    QString status = QStringLiteral("Stopped");
    if (playing)
        status = playing->playing ? QStringLiteral("Playing") : QStringLiteral("Paused");
    // The keys are the same whether or not something plays. Volume and mute belong to the
    // receiver, not to what plays, so they keep their values while the status is "Stopped".
    return {
        {QStringLiteral("receiver"), receiver},
        {QStringLiteral("status"), status},
        {QStringLiteral("player"), playing ? QJsonValue(playing->bundleIdentifier) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("title"), playing ? optionalText(playing->title) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("artist"), playing ? optionalText(playing->artist) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("position"), playing ? optionalNumber(playing->estimatedElapsed(now)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("duration"), playing ? optionalNumber(playing->duration) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("volume"), state.volumeAvailable ? QJsonValue(roundedVolume(state.volume)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("muted"), state.muted},
    };
}

QString StateFormat::text(const QString &name, const QJsonValue &value)
{
    // A key the object lacks, such as "album", reads as undefined and prints as nothing, just like
    // null.
    if (value.isNull() || value.isUndefined())
        return {};
    // Times are picked by name and must come before the plain number case, which would print 65
    // instead of "1:05".
    if (name == QLatin1String("position") || name == QLatin1String("duration"))
        return clockText(value.toDouble());
    if (value.isDouble())
        return number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

QString StateFormat::number(double value)
{
    return QString::number(rounded(value), 'g', QLocale::FloatingPointShortest);
}

// Scans from left to right, with `at` just past what has been consumed. "{{title}} by
// {{xesam:artist}}" gives the field title, with `at` at 9, then the literal " by " up to 13, then
// the field artist. A "}}" with no "{{" before it stays literal text.
Result<StateFormat, QString> StateFormat::parse(const QString &pattern)
{
    StateFormat format;
    // Set even for an empty pattern, which therefore prints nothing rather than the table.
    format.m_table = false;
    qsizetype at = 0;
    while (at < pattern.size()) {
        const qsizetype open = pattern.indexOf(QLatin1String("{{"), at);
        if (open < 0) {
            format.m_pieces.emplace_back(pattern.mid(at));
            break;
        }
        if (open > at)
            format.m_pieces.emplace_back(pattern.mid(at, open - at));
        const qsizetype close = pattern.indexOf(QLatin1String("}}"), open + 2);
        if (close < 0)
            return QStringLiteral("The format has a \"{{\" without \"}}\".");
        // Spaces inside the braces are ignored: "{{ title }}" is the same as "{{title}}".
        const QString name = pattern.mid(open + 2, close - open - 2).trimmed();
        const std::optional<QString> known = field(name);
        // Both texts go into one arg() call, so a "%2" typed inside the unknown name is not
        // replaced in turn.
        if (!known)
            return QStringLiteral("The format names an unknown field \"%1\"; known fields: %2.")
                .arg(name, fieldNames.join(QStringLiteral(", ")));
        format.m_pieces.emplace_back(FieldRef{*known});
        at = close + 2;
    }
    return format;
}

QString StateFormat::render(const QJsonObject &fields) const
{
    QString out;
    if (m_table) {
        for (const QString &name : fieldNames) {
            const QString value = text(name, fields.value(name));
            // Fields without a value get no line. The newline goes in front of later lines only,
            // so the output has none at its end.
            if (value.isEmpty())
                continue;
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            // The longest field names have 8 characters, so a width of 9 leaves at least one space
            // before the value. A longer name would need a wider column.
            out += name.leftJustified(9) + value;
        }
        return out;
    }
    // Unlike the table, a field without a value leaves the literals around it in place.
    for (const Piece &piece : m_pieces) {
        if (const auto *literal = std::get_if<QString>(&piece))
            out += *literal;
        else
            out += text(std::get<FieldRef>(piece).name, fields.value(std::get<FieldRef>(piece).name));
    }
    return out;
}

} // namespace quenlark
