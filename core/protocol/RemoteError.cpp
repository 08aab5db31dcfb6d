/*
 * Builds the one error that carries details and turns errors into translated sentences for the
 * user. The text is chosen when it is asked for, from the stored case, so an error holds no
 * wording of its own. Errors of other types pass through the same entry point and supply their own
 * description.
 */
#include "protocol/RemoteError.h"

#include "protocol/Error.h"

#include <QCoreApplication>

namespace quenlark {

// The only factory that fills in the executable and status; in other errors they keep their
// defaults, an empty string and 0.
RemoteError RemoteError::processFailed(QString executable, std::int32_t status)
{
    RemoteError e(Case::processFailed);
    e.m_executable = std::move(executable);
    e.m_status = status;
    return e;
}

// Only the last path component of the executable is shown: "/opt/x/helper" with status 3 reads
// "The media helper (helper) failed with status 3." A name without a slash is shown whole.
QString RemoteError::errorDescription() const
{
    switch (m_case) {
    case Case::processFailed:
        // One pass: a chained arg() would fill a "%1" inside the file name too.
        return QCoreApplication::translate("quenlark::RemoteError", "The media helper (%1) failed with status %2.")
            .arg(m_executable.section(QLatin1Char('/'), -1), QString::number(m_status));
    case Case::noActivePlayer:
        return QCoreApplication::translate("quenlark::RemoteError", "Nothing is playing.");
    case Case::positionUnavailable:
        return QCoreApplication::translate(
            "quenlark::RemoteError", "This is a live stream or has no known length, so it cannot skip or seek.");
    case Case::invalidAdapterOutput:
        return QCoreApplication::translate("quenlark::RemoteError", "Could not read the media state.");
    case Case::fallbackUnsupported:
        return QCoreApplication::translate(
            "quenlark::RemoteError", "The fallback player only supports play and pause, as one toggle.");
    case Case::fallbackNotRunning:
        return QCoreApplication::translate("quenlark::RemoteError", "The fallback player is not running.");
    case Case::accessibilityNeeded:
        return QCoreApplication::translate(
            "quenlark::RemoteError", "Allow Quenlark in Accessibility settings on the receiver to control the fallback player.");
    case Case::playerNotAnswering:
        return QCoreApplication::translate("quenlark::RemoteError", "The player did not answer.");
    case Case::playerRefused:
        return QCoreApplication::translate("quenlark::RemoteError", "The player refused the command.");
    case Case::sessionBusUnavailable:
        return QCoreApplication::translate(
            "quenlark::RemoteError", "The media helper cannot reach the session bus, so it finds no player.");
    }
    // The switch names every case and has no default, so compilers that check enum switches can
    // point out a new case without a text. Such a case would end up here with an empty string.
    return {};
}

// The type check comes first so that a wrapped RemoteError gives its own sentence; whatever else
// the error holds is left to its description().
QString RemoteError::userMessage(const Error &error)
{
    if (const auto *remote = error.as<RemoteError>())
        return remote->errorDescription();
    return error.description();
}

} // namespace quenlark
