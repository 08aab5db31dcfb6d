/*
 * Checks how a computer's name is chosen from the text of a machine-info file and a host name: the
 * last PRETTY_HOSTNAME assignment, unquoted, then the host name, then a fixed word, with blank
 * names passed over. Each row is one call of ComputerName::from without touching the system.
 */
#include "Quenlark/ComputerName.h"

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

struct NameCase {
    const char *name;
    QByteArray machineInfo;
    QString hostName;
    QString expected;
};

TEST(ComputerNameTest, PrettyNameElseHostNameElseMac)
{
    const NameCase cases[] = {
        {"double quotes", "PRETTY_HOSTNAME=\"Living Room\"\n", "livingroom", "Living Room"},
        {"single quotes", "PRETTY_HOSTNAME='Den'\n", "den", "Den"},
        {"unquoted", "PRETTY_HOSTNAME=Den\n", "den", "Den"},
        {"escapes inside double quotes", "PRETTY_HOSTNAME=\"Jo\\\"s \\\\ \\$HOME\"\n", "jo", "Jo\"s \\ $HOME"},
        {"backslash kept in single quotes", "PRETTY_HOSTNAME='a\\b'\n", "x", "a\\b"},
        {"escaped space unquoted", "PRETTY_HOSTNAME=Jo\\ Den\n", "x", "Jo Den"},
        {"among comments and other keys",
         "# written by hostnamectl\n; another comment\nCHASSIS=laptop\nPRETTY_HOSTNAME=\"Study\"\nDEPLOYMENT=home\n",
         "study", "Study"},
        {"a commented-out name is no name", "#PRETTY_HOSTNAME=\"Old\"\n", "box", "box"},
        {"the last assignment wins", "PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=\"Second\"\n", "x", "Second"},
        {"white space around the line", "  PRETTY_HOSTNAME = \"Attic\"  \r\n", "x", "Attic"},
        {"UTF-8", "PRETTY_HOSTNAME=\"Lenas K\xc3\xbc" "che\"\n", "x", QString::fromUtf8("Lenas K\xc3\xbc" "che")},
        {"no final line break", "PRETTY_HOSTNAME=Den", "x", "Den"},
        {"a similar key is not the name", "PRETTY_HOSTNAME_OLD=Old\nXPRETTY_HOSTNAME=No\n", "box", "box"},
        {"an empty name", "PRETTY_HOSTNAME=\n", "box", "box"},
        {"a blank name", "PRETTY_HOSTNAME=\"   \"\n", "box", "box"},
        {"no file", "", "box", "box"},
        {"neither", "", "", "Computer"},
        {"a blank host name", "CHASSIS=vm\n", "  ", "Computer"},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(ComputerName::from(c.machineInfo, c.hostName), c.expected) << c.name;
}

} // namespace
