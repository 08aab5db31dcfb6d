#pragma once

#include "protocol/RemoteState.h"
#include "protocol/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace quenlark {

// How quenlarkctl prints a state: a template in which "{{name}}" stands for a
// field (`fieldNames`), as in playerctl; or, without a template, one
// "name value" line per field that has a value.
class StateFormat {
public:
    static const QStringList fieldNames;

    // Every field of `state` as JSON, null where there is no value. Positions
    // and durations are seconds, the position extrapolated to `now`.
    static QJsonObject fields(const RemoteState &state, const QString &receiver, const QDateTime &now);
    // A field as printed: "1:05" for times, two decimals for the volume, "" for null.
    static QString text(const QString &name, const QJsonValue &value);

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
