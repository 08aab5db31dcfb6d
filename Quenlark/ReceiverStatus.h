/*
 * Holds exactly one state at a time in a variant, so a name and port exist only while listening
 * and a message only after a failure. The static makers build a status and as() reads it back.
 */
#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace quenlark {

// Where the receiver role stands: stopped, starting, listening under a name
// and port, or failed with a message to show.
struct ReceiverStatus {
    struct Listening {
        QString name;
        quint16 port = 0;
        friend bool operator==(const Listening &, const Listening &) = default;
    };
    struct Failed {
        QString message;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    struct Stopped { friend bool operator==(const Stopped &, const Stopped &) = default; };
    struct Starting { friend bool operator==(const Starting &, const Starting &) = default; };

    using Value = std::variant<Stopped, Starting, Listening, Failed>;
    // Stopped is the first alternative, so a default-made status is stopped.
    Value value;

    static ReceiverStatus stopped() { return {Stopped{}}; }
    static ReceiverStatus starting() { return {Starting{}}; }
    static ReceiverStatus listening(QString name, quint16 port) { return {Listening{std::move(name), port}}; }
    static ReceiverStatus failed(QString message) { return {Failed{std::move(message)}}; }

    // Null when another alternative is held, so one call both tests and reads.
    template <typename T>
    const T *as() const { return std::get_if<T>(&value); }

    // Alternatives are compared first, then their fields.
    friend bool operator==(const ReceiverStatus &, const ReceiverStatus &) = default;
};

} // namespace quenlark
