/*
 * Checks how a snapshot of selection, remembered name, link state and timing flags is reduced to a
 * single status. One parameterised test compares the result of derive() with an expected value,
 * and the knowledge sits in two tables of rows. The first table has an input for each rule, the
 * second has inputs where several rules compete, so that their order shows. Rows set just the
 * fields that matter and leave the others at the defaults of Input, so changing a default there
 * changes what many rows test.
 */
#include "link/ControllerStatus.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace quenlark;

namespace {

using Input = ControllerStatus::Input;

// Two different names let a row prove which field a status took its name from: with kitchen
// selected and studio remembered, the result must carry kitchen.
const QString studio = QStringLiteral("Studio");
const QString kitchen = QStringLiteral("Kitchen");

// One row of the tables. The name becomes the last part of the generated test name, so it must be
// unique within its table and may hold only letters, digits and underscores, or GoogleTest refuses
// it.
struct DeriveCase {
    const char *name;
    Input input;
    ControllerStatus expected;

    // GoogleTest finds this function by argument-dependent lookup and prints a row by its name.
    // Without it a failure would show the raw bytes of the struct.
    friend void PrintTo(const DeriveCase &c, std::ostream *out) { *out << c.name; }
};

class ControllerStatusDerive : public testing::TestWithParam<DeriveCase> {};

TEST_P(ControllerStatusDerive, GivesTheFirstMatchingStatus)
{
    EXPECT_EQ(ControllerStatus::derive(GetParam().input), GetParam().expected);
}

// One row per rule, then the consequences of their order that the popover relies on.
INSTANTIATE_TEST_SUITE_P(
    Rules, ControllerStatusDerive,
    testing::Values(
        DeriveCase{"ConnectedLink", {.selectedName = studio, .selectedVisible = true, .link = LinkState::connected},
                   {ControllerStatus::Connected{}}},
        DeriveCase{"LocalNetworkDenied", {.localNetworkDenied = true, .selectedName = studio, .selectedVisible = true,
                                          .link = LinkState::keyMismatch},
                   {ControllerStatus::LocalNetworkDenied{}}},
        DeriveCase{"KeyMismatch", {.selectedName = studio, .selectedVisible = true, .link = LinkState::keyMismatch},
                   {ControllerStatus::KeyMismatch{studio}}},
        DeriveCase{"SelectedNotVisible", {.selectedName = studio, .link = LinkState::connecting},
                   {ControllerStatus::NotVisible{studio}}},
        DeriveCase{"NoAnswer", {.selectedName = studio, .selectedVisible = true, .link = LinkState::noAnswer},
                   {ControllerStatus::NoAnswer{studio}}},
        DeriveCase{"Lost", {.selectedName = studio, .selectedVisible = true, .link = LinkState::lost},
                   {ControllerStatus::Lost{studio}}},
        DeriveCase{"ConnectingCarriesTheKind", {.selectedName = studio, .selectedKind = MacKind::macStudio,
                                                .selectedVisible = true, .link = LinkState::connecting},
                   {ControllerStatus::Connecting{studio, MacKind::macStudio}}},
        DeriveCase{"RememberedAfterGrace", {.rememberedName = studio, .searchGraceOver = true},
                   {ControllerStatus::NotVisible{studio}}},
        DeriveCase{"RememberedDuringGrace", {.rememberedName = studio}, {ControllerStatus::Searching{studio}}},
        DeriveCase{"AnyReceivers", {.anyReceivers = true}, {ControllerStatus::NeedsReceiver{}}},
        DeriveCase{"NothingAfterGrace", {.searchGraceOver = true}, {ControllerStatus::NotVisible{std::nullopt}}},
        DeriveCase{"NothingDuringGrace", {}, {ControllerStatus::Searching{std::nullopt}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Rows whose input fits more than one rule, so swapping two checks in derive() breaks at least one
// of them. A connected link beats a denied network. A key mismatch is reported even for a receiver
// that is not visible, while lost and noAnswer give way to NotVisible there. A remembered name
// decides before anyReceivers does, both during and after the grace period.
INSTANTIATE_TEST_SUITE_P(
    Consequences, ControllerStatusDerive,
    testing::Values(
        DeriveCase{"ConnectedEvenWhileDenialIsSet", {.localNetworkDenied = true, .link = LinkState::connected},
                   {ControllerStatus::Connected{}}},
        DeriveCase{"KeyMismatchOfAnInvisibleReceiver", {.selectedName = studio, .link = LinkState::keyMismatch},
                   {ControllerStatus::KeyMismatch{studio}}},
        DeriveCase{"LostOfAnInvisibleReceiverIsNotVisible", {.selectedName = studio, .link = LinkState::lost},
                   {ControllerStatus::NotVisible{studio}}},
        DeriveCase{"NoAnswerOfAnInvisibleReceiverIsNotVisible", {.selectedName = studio, .link = LinkState::noAnswer},
                   {ControllerStatus::NotVisible{studio}}},
        DeriveCase{"IdleVisibleSelectionIsConnecting", {.selectedName = studio, .selectedKind = MacKind::iMac,
                                                        .selectedVisible = true, .link = LinkState::idle},
                   {ControllerStatus::Connecting{studio, MacKind::iMac}}},
        DeriveCase{"SelectionWinsOverRemembered", {.selectedName = kitchen, .selectedVisible = true,
                                                   .rememberedName = studio, .searchGraceOver = true},
                   {ControllerStatus::Connecting{kitchen, MacKind::generic}}},
        DeriveCase{"RememberedAfterGraceEvenWithOthersVisible", {.rememberedName = studio, .anyReceivers = true,
                                                                 .searchGraceOver = true},
                   {ControllerStatus::NotVisible{studio}}},
        DeriveCase{"RememberedDuringGraceEvenWithOthersVisible", {.rememberedName = studio, .anyReceivers = true},
                   {ControllerStatus::Searching{studio}}},
        DeriveCase{"AnyReceiverAfterGrace", {.anyReceivers = true, .searchGraceOver = true},
                   {ControllerStatus::NeedsReceiver{}}},
        DeriveCase{"KindWithoutSelectionPlaysNoPart", {.selectedKind = MacKind::macPro, .anyReceivers = true},
                   {ControllerStatus::NeedsReceiver{}}},
        DeriveCase{"ConnectedLinkWithoutSelection", {.link = LinkState::connected}, {ControllerStatus::Connected{}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
