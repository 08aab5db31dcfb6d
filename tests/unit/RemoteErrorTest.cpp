/*
 * Pins the exact wording of each error a user can see, then how userMessage picks a text for
 * different kinds of failure. Errors with a text of their own must come through unchanged; for the
 * others it is enough that the user gets some text.
 */
#include "protocol/Error.h"

#include <gtest/gtest.h>

using namespace quenlark;

TEST(RemoteError, DescriptionsAreTheUserVisibleTexts)
{
    // processFailed names what follows the last slash, so /usr/bin/perl gives perl and /usr/bin/
    // gives nothing. Filling the name and the status in with two chained arg() calls would break
    // the x%2y%1 case: the second call would put the 3 in place of the name's own %1.
    const std::pair<RemoteError, const char *> cases[] = {
        {RemoteError::processFailed("/usr/bin/perl", 2), "The media helper (perl) failed with status 2."},
        {RemoteError::processFailed("perl", -1), "The media helper (perl) failed with status -1."},
        // The file name is taken as it stands, even when it looks like a placeholder.
        {RemoteError::processFailed("/opt/bin/x%2y%1", 3), "The media helper (x%2y%1) failed with status 3."},
        {RemoteError::processFailed("/usr/bin/", 4), "The media helper () failed with status 4."},
        {RemoteError::noActivePlayer(), "Nothing is playing."},
        {RemoteError::positionUnavailable(), "This is a live stream or has no known length, so it cannot skip or seek."},
        {RemoteError::invalidAdapterOutput(), "Could not read the media state."},
        {RemoteError::fallbackUnsupported(), "The fallback player only supports play and pause, as one toggle."},
        {RemoteError::fallbackNotRunning(), "The fallback player is not running."},
        {RemoteError::accessibilityNeeded(),
         "Allow Quenlark in Accessibility settings on the receiver to control the fallback player."},
        {RemoteError::playerNotAnswering(), "The player did not answer."},
        {RemoteError::playerRefused(), "The player refused the command."},
        {RemoteError::sessionBusUnavailable(), "The media helper cannot reach the session bus, so it finds no player."},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(text)) << text;
}

TEST(RemoteError, UserMessageUsesTheOwnTextOrAGenericOne)
{
    EXPECT_EQ(RemoteError::userMessage(RemoteError::noActivePlayer()), "Nothing is playing.");
    EXPECT_EQ(RemoteError::userMessage(Failure{"Disk on fire."}), "Disk on fire.");
    // Neither of these two carries a text to show, so the test leaves the wording open and refuses
    // only an empty message.
    EXPECT_FALSE(RemoteError::userMessage(Cancelled{}).isEmpty());
    EXPECT_FALSE(RemoteError::userMessage(NetworkError{NetworkError::Domain::posix, 111, {}}).isEmpty());
}
