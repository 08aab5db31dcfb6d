#pragma once

#include <QByteArray>
#include <QString>

namespace quenlark {

// The icon and display name of a player application.
struct AppIcon {
    QString bundleIdentifier;
    QString name;
    QByteArray png;

    friend bool operator==(const AppIcon &, const AppIcon &) = default;
};

} // namespace quenlark
