/*
 * Reduces what a controller knows about its link, its selected or remembered receiver and the
 * search to the single status to show. The caller fills an Input, derive() picks one alternative
 * of the variant from it, and as<T>() reads that back. Each alternative carries only the data that
 * belongs to it, so comparing two statuses tells whether anything shown has changed.
 */
#pragma once

#include "link/LinkState.h"
#include "protocol/MacKind.h"

#include <QString>

#include <optional>
#include <variant>

namespace quenlark {

// The one status a controller shows about the receiver it wants to control.
struct ControllerStatus {
    struct Searching {
        std::optional<QString> name;
        friend bool operator==(const Searching &, const Searching &) = default;
    };
    // The name is the selected or the remembered receiver's; it is empty when the search grace ran
    // out with no receiver found and none chosen.
    struct NotVisible {
        std::optional<QString> name;
        friend bool operator==(const NotVisible &, const NotVisible &) = default;
    };
    struct Connecting {
        QString name;
        MacKind kind;
        friend bool operator==(const Connecting &, const Connecting &) = default;
    };
    struct NoAnswer {
        QString name;
        friend bool operator==(const NoAnswer &, const NoAnswer &) = default;
    };
    struct KeyMismatch {
        QString name;
        friend bool operator==(const KeyMismatch &, const KeyMismatch &) = default;
    };
    struct Lost {
        QString name;
        friend bool operator==(const Lost &, const Lost &) = default;
    };
    struct NeedsReceiver { friend bool operator==(const NeedsReceiver &, const NeedsReceiver &) = default; };
    struct LocalNetworkDenied { friend bool operator==(const LocalNetworkDenied &, const LocalNetworkDenied &) = default; };
    struct Connected { friend bool operator==(const Connected &, const Connected &) = default; };

    // A snapshot of the controller's situation, filled by the controller model.
    struct Input {
        bool localNetworkDenied = false;
        // While this is set, rememberedName is not looked at.
        std::optional<QString> selectedName = std::nullopt;
        MacKind selectedKind = MacKind::generic;
        bool selectedVisible = false;
        LinkState link = LinkState::idle;
        std::optional<QString> rememberedName = std::nullopt;
        bool anyReceivers = false;
        // With nothing selected, decides between Searching and NotVisible; for a remembered name
        // it does so even when other receivers are visible.
        bool searchGraceOver = false;

        friend bool operator==(const Input &, const Input &) = default;
    };

    using Value = std::variant<Searching, NotVisible, Connecting, NoAnswer, KeyMismatch, Lost, NeedsReceiver,
                               LocalNetworkDenied, Connected>;
    Value value;

    // Pure: the first rule that matches decides.
    static ControllerStatus derive(const Input &input);

    // Null when the value holds another alternative.
    template <typename T>
    const T *as() const { return std::get_if<T>(&value); }

    friend bool operator==(const ControllerStatus &, const ControllerStatus &) = default;
};

} // namespace quenlark
