/*
 * Defines a value type for the failures a receiver reports, made of a case and, for a failed
 * helper process, the details of that failure. Errors are made through named factories, can be
 * copied and compared, and are turned into text only on request.
 */
#pragma once

#include <QString>

#include <cstdint>

namespace quenlark {

// A declaration is enough here because Error is only used by reference; code that looks inside one
// needs the full header.
class Error;

// The receiver's own errors, each with the text a user sees.
class RemoteError {
public:
    // Adding a case also takes a factory below and a sentence in errorDescription().
    enum class Case {
        processFailed,
        noActivePlayer,
        positionUnavailable,
        invalidAdapterOutput,
        fallbackUnsupported,
        fallbackNotRunning,
        accessibilityNeeded,
        playerNotAnswering,
        playerRefused,
        sessionBusUnavailable,
    };

    static RemoteError processFailed(QString executable, std::int32_t status);
    static RemoteError noActivePlayer() { return RemoteError(Case::noActivePlayer); }
    static RemoteError positionUnavailable() { return RemoteError(Case::positionUnavailable); }
    static RemoteError invalidAdapterOutput() { return RemoteError(Case::invalidAdapterOutput); }
    static RemoteError fallbackUnsupported() { return RemoteError(Case::fallbackUnsupported); }
    static RemoteError fallbackNotRunning() { return RemoteError(Case::fallbackNotRunning); }
    static RemoteError accessibilityNeeded() { return RemoteError(Case::accessibilityNeeded); }
    static RemoteError playerNotAnswering() { return RemoteError(Case::playerNotAnswering); }
    static RemoteError playerRefused() { return RemoteError(Case::playerRefused); }
    static RemoteError sessionBusUnavailable() { return RemoteError(Case::sessionBusUnavailable); }

    Case kind() const { return m_case; }
    // Refers to the string inside this error, so it must not outlive it.
    const QString &executable() const { return m_executable; }
    std::int32_t status() const { return m_status; }

    QString errorDescription() const;

    // The text for any error: a RemoteError's description, or a short generic text.
    static QString userMessage(const Error &error);

    // Compares the details too: two failed processes with different status values are not equal.
    friend bool operator==(const RemoteError &, const RemoteError &) = default;

private:
    // Private, so that processFailed can't be made from outside without its details.
    explicit RemoteError(Case c) : m_case(c) {}

    Case m_case;
    QString m_executable;
    std::int32_t m_status = 0;
};

} // namespace quenlark
