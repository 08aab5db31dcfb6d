/*
 * Turns states and found receivers into the lines CtlSession prints. A state first becomes a JSON
 * object of named fields, which is then printed whole, reduced to one bare number or run through
 * the query's template; --json wins over the other two.
 */
#include "CtlOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenlark::CtlOutput {

QString stateLine(const Invocation &query, const RemoteState &state, const QString &receiver, const QDateTime &now)
{
    const QJsonObject fields = StateFormat::fields(state, receiver, now);
    if (query.json)
        return QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    // A template given with --format wins over the bare number. A field that is missing or not a
    // number gives an empty line, which CtlSession::showState takes as nothing to show.
    if (query.rawField && !query.hasFormat) {
        const QJsonValue value = fields.value(*query.rawField);
        return value.isDouble() ? StateFormat::number(value.toDouble()) : QString();
    }
    return query.format.render(fields);
}

QStringList receiverLines(const QList<DiscoveredReceiver> &receivers, bool json)
{
    if (!json) {
        QStringList lines;
        for (const DiscoveredReceiver &receiver : receivers)
            lines.append(receiver.name + QLatin1Char('\t') + receiver.kind.rawValue());
        return lines;
    }
    QJsonArray list;
    for (const DiscoveredReceiver &receiver : receivers) {
        QJsonArray addresses;
        for (const QHostAddress &address : receiver.endpoint.addresses)
            addresses.append(address.toString());
        list.append(QJsonObject{{QStringLiteral("name"), receiver.name},
                                {QStringLiteral("kind"), receiver.kind.rawValue()},
                                {QStringLiteral("addresses"), addresses},
                                {QStringLiteral("port"), receiver.endpoint.port}});
    }
    return {QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))};
}

} // namespace quenlark::CtlOutput
