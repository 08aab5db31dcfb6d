#pragma once

#include "protocol/RemoteState.h"
#include "protocol/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace quenlark {

// How quenlarkctl prints a state: a template in which "{{name}}" stands for a
// field (`fieldNames`, or one of playerctl's names for it), as in playerctl;
// or, without a template, one "name value" line per field that has a value.
class StateFormat {
public:
    static const QStringList fieldNames;

    // The field that `name` stands for: itself, or the field of a playerctl
    // name ("xesam:title", "mpris:length", "playerName"). "album" is known
    // and never has a value, since receivers do not send it. Absent for an
    // unknown name.
    static std::optional<QString> field(const QString &name);
    // Every name field() knows: the fields, "album", then playerctl's names.
    static QStringList knownNames();

    // Every field of `state` as JSON, null where there is no value. Positions
    // and durations are seconds, the position extrapolated to `now`. Numbers
    // print as people read them: times to 6 decimals, the volume to 4, what
    // the sound server keeps.
    static QJsonObject fields(const RemoteState &state, const QString &receiver, const QDateTime &now);
    // A field as printed: "1:05" for times, a number as `number` writes it, "" for null.
    static QString text(const QString &name, const QJsonValue &value);
    // The shortest text that reads back as `value`: "0.2", "12.001684", "30".
    static QString number(double value);

    // The field table.
    StateFormat() = default;
    // Fails with the message for an unknown field or an unclosed "{{".
    static Result<StateFormat, QString> parse(const QString &pattern);

    QString render(const QJsonObject &fields) const;

private:
    struct FieldRef {
        QString name;
    };
    using Piece = std::variant<QString, FieldRef>;

    bool m_table = true;
    std::vector<Piece> m_pieces;
};

} // namespace quenlark
