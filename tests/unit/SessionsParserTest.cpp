/*
 * Checks how SessionsParser::parse turns XML into a list of attribute maps, without interpreting
 * any of the attributes. Each child element of the root becomes one session, in document order,
 * made of the item's own attributes and those of its direct Player child. Any XML error discards
 * the whole document, including sessions already read.
 */
#include "receiver/SessionsParser.h"

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

using Attributes = QMap<QString, QString>;
using Session = SessionsParser::Session;

} // namespace

TEST(SessionsParser, ReadsOneSessionPerChildOfTheRoot)
{
    struct Case {
        const char *name;
        const char *document;
        // An absent list means the document was not well formed. An empty list means it was, but
        // the root had no child elements.
        std::optional<QList<Session>> sessions;
    };
    // In each expected session the first map belongs to the item and the second to its player,
    // empty when there is none. Names count as written, prefix included: p:Player is not Player,
    // and xmlns:x stays in the map like any other attribute.
    const Case cases[] = {
        {"items with their players",
         R"(<MediaContainer size="2">
              <Track title="A" type="track"><Player address="127.0.0.1" state="playing"/></Track>
              <Video title="B"><User id="1"/><Player address="10.0.0.2" state="paused"/></Video>
            </MediaContainer>)",
         QList<Session>{{{{"title", "A"}, {"type", "track"}}, {{"address", "127.0.0.1"}, {"state", "playing"}}},
                        {{{"title", "B"}}, {{"address", "10.0.0.2"}, {"state", "paused"}}}}},
        {"a root of any name, and an item without a player",
         R"(<Anything><Episode title="C"><Media id="7"/></Episode></Anything>)",
         QList<Session>{{{{"title", "C"}}, {}}}},
        {"a later Player replaces an earlier one",
         R"(<R><Track><Player state="paused"/><Player state="playing"/></Track></R>)",
         QList<Session>{{{}, {{"state", "playing"}}}}},
        {"a Player deeper down is not the item's",
         R"(<R><Track><Media><Player state="playing"/></Media></Track></R>)", QList<Session>{{{}, {}}}},
        {"only an element named exactly Player counts",
         R"(<R><Track><player state="playing"/><p:Player xmlns:p="urn:x" state="paused"/></Track></R>)",
         QList<Session>{{{}, {}}}},
        {"a Player directly under the root is an item",
         R"(<R><Player state="playing"/></R>)", QList<Session>{{{{"state", "playing"}}, {}}}},
        {"text and prefixes are kept as written",
         R"(<R>text<Track x:title="T" xmlns:x="urn:x">inner</Track></R>)",
         QList<Session>{{{{"x:title", "T"}, {"xmlns:x", "urn:x"}}, {}}}},
        {"entities in attribute values", R"(<R><Track title="Rock &amp; Roll"/></R>)",
         QList<Session>{{{{"title", "Rock & Roll"}}, {}}}},
        {"an empty root", "<MediaContainer size=\"0\"/>", QList<Session>{}},
        {"not closed", "<R><Track title=\"A\">", std::nullopt},
        {"mismatched tags", "<R><Track></R></Track>", std::nullopt},
        {"a repeated attribute", "<R><Track a=\"1\" a=\"2\"/></R>", std::nullopt},
        {"empty", "", std::nullopt},
        {"not XML", "{\"MediaContainer\":{}}", std::nullopt},
        {"two roots", "<R/><R/>", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionsParser::parse(QByteArray(c.document)), c.sessions);
    }
}
