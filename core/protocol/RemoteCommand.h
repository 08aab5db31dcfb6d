/*
 * Represents a command as one small struct per kind inside a variant, so a parameter exists only
 * for the kinds that need it. The static factories build a command, and readers take it apart with
 * as<T>() or by visiting `value`. Each struct has its own equality, even the empty ones, because
 * the comparison of whole commands needs it from every alternative.
 */
#pragma once

#include <variant>

namespace quenlark {

// A transport or volume command sent by a controller.
struct RemoteCommand {
    struct Play { friend bool operator==(const Play &, const Play &) = default; };
    struct Pause { friend bool operator==(const Pause &, const Pause &) = default; };
    struct TogglePlayPause { friend bool operator==(const TogglePlayPause &, const TogglePlayPause &) = default; };
    struct Stop { friend bool operator==(const Stop &, const Stop &) = default; };
    struct Next { friend bool operator==(const Next &, const Next &) = default; };
    struct Previous { friend bool operator==(const Previous &, const Previous &) = default; };
    struct Skip {
        double seconds = 0;
        friend bool operator==(const Skip &, const Skip &) = default;
    };
    struct Seek {
        // Seek and Skip both carry one double, so only the struct type tells them apart: seek(30)
        // and skip(30) are not equal.
        double to = 0;
        friend bool operator==(const Seek &, const Seek &) = default;
    };
    struct SetVolume {
        double level = 0;
        friend bool operator==(const SetVolume &, const SetVolume &) = default;
    };
    struct AdjustVolume {
        double delta = 0;
        friend bool operator==(const AdjustVolume &, const AdjustVolume &) = default;
    };
    struct SetMuted {
        bool muted = false;
        friend bool operator==(const SetMuted &, const SetMuted &) = default;
    };

    using Value = std::variant<Play, Pause, TogglePlayPause, Stop, Next, Previous, Skip, Seek,
                               SetVolume, AdjustVolume, SetMuted>;
    // A default-constructed command holds Play, the first alternative; reordering the list changes
    // that default and the variant's index values.
    Value value;

    static RemoteCommand play() { return {Play{}}; }
    static RemoteCommand pause() { return {Pause{}}; }
    static RemoteCommand togglePlayPause() { return {TogglePlayPause{}}; }
    static RemoteCommand stop() { return {Stop{}}; }
    static RemoteCommand next() { return {Next{}}; }
    static RemoteCommand previous() { return {Previous{}}; }
    // The factories with a parameter store it unchanged, without clamping or a range check.
    static RemoteCommand skip(double seconds) { return {Skip{seconds}}; }
    static RemoteCommand seek(double to) { return {Seek{to}}; }
    static RemoteCommand setVolume(double level) { return {SetVolume{level}}; }
    static RemoteCommand adjustVolume(double delta) { return {AdjustVolume{delta}}; }
    static RemoteCommand setMuted(bool muted) { return {SetMuted{muted}}; }

    // Null when another kind is held. The pointer refers into this command, so it must not outlive
    // it or an assignment to `value`.
    template <typename T>
    const T *as() const { return std::get_if<T>(&value); }

    friend bool operator==(const RemoteCommand &, const RemoteCommand &) = default;
};

} // namespace quenlark
