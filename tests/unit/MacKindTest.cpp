/*
 * Tests how a kind of Mac is named and recognised: by raw value, by machine name, from a JSON
 * hardware report and from a DMI product name. The table tests feed text in and expect generic for
 * whatever can't be recognised, except for raw values, where an unknown text gives no value at
 * all. The last two tests run detect() on the real machine and check when its callback may run,
 * not which kind it finds.
 */
#include "protocol/MacKind.h"

#include "support/Wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

using namespace quenlark;
using namespace quenlark::test;

TEST(MacKind, RawValuesAndSymbolNames)
{
    // Raw values are checked in both directions, so a kind whose two mappings disagree is caught.
    const struct {
        MacKind kind;
        const char *raw;
        const char *symbol;
    } cases[] = {
        {MacKind::macMini, "macMini", "macmini"},       {MacKind::macStudio, "macStudio", "macstudio"},
        {MacKind::macPro, "macPro", "macpro.gen3"},     {MacKind::macBook, "macBook", "laptopcomputer"},
        {MacKind::iMac, "iMac", "imac"},                {MacKind::generic, "generic", "desktopcomputer"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.kind.rawValue(), c.raw);
        EXPECT_EQ(c.kind.symbolName(), c.symbol);
        EXPECT_EQ(MacKind::fromRawValue(c.raw), c.kind) << c.raw;
    }
}

TEST(MacKind, OnlyTheExactRawValuesAreAccepted)
{
    // Near misses in case and spacing must fail, which rules out trimming or ignoring case here,
    // unlike for machine names.
    for (const char *raw : {"MacStudio", "macstudio", "imac", "Generic", " macMini", "macMini ", "", "laptop"})
        EXPECT_EQ(MacKind::fromRawValue(raw), std::nullopt) << raw;
}

TEST(MacKind, MachineNames)
{
    // Case plays no part, as "MAC PRO" shows. "iMac Pro" must give iMac although it contains "mac
    // pro" when case is ignored, so a search by substring has to look for iMac first.
    const std::pair<std::optional<QString>, MacKind> cases[] = {
        {"MacBook Pro", MacKind::macBook},
        {"MacBook Air", MacKind::macBook},
        {"MacBook", MacKind::macBook},
        {"Mac mini", MacKind::macMini},
        {"Mac Studio", MacKind::macStudio},
        {"iMac", MacKind::iMac},
        {"iMac Pro", MacKind::iMac},
        {"Mac Pro", MacKind::macPro},
        {"MAC PRO", MacKind::macPro},
        {"Mac", MacKind::generic},
        {"", MacKind::generic},
        {std::nullopt, MacKind::generic},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(MacKind::fromMachineName(name), kind) << name.value_or("(absent)").toStdString();
}

TEST(MacKind, HardwareReports)
{
    // The first entry decides, so MacBook Air followed by Mac mini is a macBook. One entry that is
    // not an object spoils the whole report, even behind a good first one, and a report cut short
    // counts as unreadable.
    const std::pair<const char *, MacKind> cases[] = {
        {R"({"SPHardwareDataType":[{"machine_name":"Mac Studio","machine_model":"Mac13,1"}]})", MacKind::macStudio},
        {R"({"SPHardwareDataType":[{"machine_name":"MacBook Air"},{"machine_name":"Mac mini"}]})", MacKind::macBook},
        {R"({"SPHardwareDataType":[]})", MacKind::generic},
        {R"({"SPHardwareDataType":[{"machine_name":42}]})", MacKind::generic},
        {R"({"SPHardwareDataType":[{}]})", MacKind::generic},
        {R"({"SPHardwareDataType":["Mac mini"]})", MacKind::generic},
        {R"({"SPHardwareDataType":[{"machine_name":"Mac mini"},"junk"]})", MacKind::generic},
        {R"({"SPHardwareDataType":{"machine_name":"Mac mini"}})", MacKind::generic},
        {R"({"SPSoftwareDataType":[{"machine_name":"Mac mini"}]})", MacKind::generic},
        {R"([{"machine_name":"Mac mini"}])", MacKind::generic},
        {R"({"SPHardwareDataType":[{"machine_name":"Mac mini"}])", MacKind::generic},
        {"", MacKind::generic},
    };
    for (const auto &[json, kind] : cases)
        EXPECT_EQ(MacKind::fromHardwareReport(json), kind) << json;
}

TEST(MacKind, DmiProductNames)
{
    // Names such as Mac14,2 and Mac14,3 don't tell the kind by themselves: the first is a MacBook
    // Air, the second a Mac mini, so they need a lookup by full identifier. A trailing newline
    // must not get in the way of that lookup.
    const struct {
        const char *product;
        const char *machineName;
        MacKind kind;
    } cases[] = {
        {"MacBookPro14,1", "MacBook Pro", MacKind::macBook},
        {"MacBookAir10,1", "MacBook Air", MacKind::macBook},
        {"MacBook10,1", "MacBook", MacKind::macBook},
        {"Macmini8,1", "Mac mini", MacKind::macMini},
        {"iMac20,1", "iMac", MacKind::iMac},
        {"iMacPro1,1", "iMac Pro", MacKind::iMac},
        {"MacPro7,1", "Mac Pro", MacKind::macPro},
        {"Mac13,1", "Mac Studio", MacKind::macStudio},
        {"Mac14,13", "Mac Studio", MacKind::macStudio},
        {"Mac14,3", "Mac mini", MacKind::macMini},
        {"Mac14,2", "MacBook Air", MacKind::macBook},
        {"Mac14,8", "Mac Pro", MacKind::macPro},
        {"Mac15,4", "iMac", MacKind::iMac},
        {"MacBookPro14,1\n", "MacBook Pro", MacKind::macBook},
        // Not known (yet): stays as it is, which names no kind.
        {"Mac99,1", "Mac99,1", MacKind::generic},
        {"Xserve3,1", "Xserve3,1", MacKind::generic},
        // Other hardware keeps its name and goes through the same mapping.
        {"Standard PC (Q35 + ICH9, 2009)", "Standard PC (Q35 + ICH9, 2009)", MacKind::generic},
        {"ThinkPad X1 Carbon", "ThinkPad X1 Carbon", MacKind::generic},
        {"Mac mini", "Mac mini", MacKind::macMini},
        {"", "", MacKind::generic},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MacKind::machineNameFromProductName(c.product), c.machineName) << c.product;
        EXPECT_EQ(MacKind::fromProductName(c.product), c.kind) << c.product;
    }
}

TEST(MacKind, DetectOnThisMachineAnswersFromTheEventLoop)
{
    QObject context;
    std::optional<MacKind> detected;
    // Still false while detect() runs, so a callback from inside the call trips the check in the
    // lambda.
    bool returned = false;
    MacKind::detect(&context, [&](MacKind kind) {
        EXPECT_TRUE(returned) << "called back from inside detect()";
        detected = kind;
    });
    returned = true;
    waitUntil([&] { return detected.has_value(); }, 10s);
    ASSERT_TRUE(detected.has_value());
    // The kind depends on the machine that runs the test, so all that is required is a value that
    // survives its own raw form.
    EXPECT_TRUE(MacKind::fromRawValue(detected->rawValue()).has_value());
}

TEST(MacKind, DetectNeverCallsBackOnceItsContextIsGone)
{
    // Lives outside the inner scope because a late callback would write to it after the context
    // has been destroyed.
    bool called = false;
    {
        QObject context;
        MacKind::detect(&context, [&](MacKind) { called = true; });
    }
    // Gives a callback that was already queued the chance to run; without this the test would pass
    // even if one were pending.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}
