#pragma once

#include "protocol/AppIcon.h"
#include "protocol/Artwork.h"
#include "protocol/RemoteCommand.h"
#include "protocol/RemoteState.h"

#include <QString>

#include <variant>

namespace quenlark {

// The one value that travels between controllers and receivers.
struct RemoteMessage {
    // The user-visible text of a command that failed on the receiver.
    struct ErrorText {
        QString text;
        friend bool operator==(const ErrorText &, const ErrorText &) = default;
    };

    using Value = std::variant<RemoteCommand, RemoteState, Artwork, AppIcon, ErrorText>;
    Value value;

    static RemoteMessage command(RemoteCommand c) { return {std::move(c)}; }
    static RemoteMessage state(RemoteState s) { return {std::move(s)}; }
    static RemoteMessage artwork(Artwork a) { return {std::move(a)}; }
    static RemoteMessage appIcon(AppIcon i) { return {std::move(i)}; }
    static RemoteMessage error(QString text) { return {ErrorText{std::move(text)}}; }

    template <typename T>
    const T *as() const { return std::get_if<T>(&value); }

    friend bool operator==(const RemoteMessage &, const RemoteMessage &) = default;
};

} // namespace quenlark
