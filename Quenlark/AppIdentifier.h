#pragma once

#include <QString>

namespace quenlark {

// The application's reverse-domain identifier: the service of every item in
// the secret store and the name of its autostart entry.
inline const QString appIdentifier = QStringLiteral("org.quenlark.Quenlark");

} // namespace quenlark
