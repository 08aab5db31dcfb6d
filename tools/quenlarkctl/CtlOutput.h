#pragma once

#include "Invocation.h"

#include "link/DiscoveredReceiver.h"
#include "protocol/RemoteState.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace quenlark {

// What quenlarkctl prints on its standard output, as playerctl would.
namespace CtlOutput {

// `state` as the query asks for it: one JSON object, a field alone as a bare
// number, or the format's template; empty when there is nothing to show.
QString stateLine(const Invocation &query, const RemoteState &state, const QString &receiver, const QDateTime &now);

// The receivers found: one "name<TAB>kind" line each, or one JSON array.
QStringList receiverLines(const QList<DiscoveredReceiver> &receivers, bool json);

} // namespace CtlOutput

} // namespace quenlark
