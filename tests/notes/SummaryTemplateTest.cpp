/*
 * Checks the templates that shape a summary, from looking one up by name to the guidance and
 * answer shape it yields, and the store that keeps the user's own templates. Templates are saved
 * through UserDefaults, so a second store or a static load over the same defaults sees what the
 * first one saved. Saved templates are turned into the common template type before the lookup
 * searches them beside the built-in ones. Time comes from a fake clock, which makes the save
 * stamps exact.
 */
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/SummaryTemplate.h"
#include "notes/CustomSummaryTemplateStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nembit {
namespace {

// Headings keep their order, which later shows in the template's subtitle. Every call makes new
// ids, so two templates made with the same name remain separate.
CustomSummaryTemplate custom(const std::string& name, std::vector<std::string> headings) {
    CustomSummaryTemplate t{Uuid::random(), name, {}, std::nullopt};
    for (auto& h : headings) t.sections.push_back({Uuid::random(), h, "what goes under " + h});
    return t;
}

TEST(SummaryTemplateTest, LookupMapsOldNamesPrefersTheUsersTemplatesAndFallsBackToMeeting) {
    const std::vector<SummaryTemplate> customs{custom("Interview", {"Agenda", "Owners"}).asSummaryTemplate(),
                                               custom("Punch List", {"X"}).asSummaryTemplate(),
                                               custom("Interview", {"Second"}).asSummaryTemplate()};
    // The category tells the two sources apart: "Your templates" marks one of the user's, while a
    // name that finds nothing, the empty one included, ends at the built-in "Meeting".
    const struct {
        const char* asked;
        const char* name;
        const char* category;
    } cases[] = {
        {"BANT Analysis", "Qualifying a lead", "Consulting and sales"},
        {"Auto Detect", "Let nembit choose", "Meetings"},
        {"meeting", "Meeting", "Meetings"},
        {"Sales call ", "Meeting", "Meetings"},
        {"", "Meeting", "Meetings"},
        {"Interview", "Interview", "Your templates"},
        // The old name is mapped first, so the custom template of that old name is never found.
        {"Punch List", "Defects list", "Legal, medical and site"},
    };
    for (const auto& c : cases) {
        const SummaryTemplate t = SummaryTemplate::named(c.asked, customs);
        EXPECT_EQ(t.name, c.name) << c.asked;
        EXPECT_EQ(t.category, c.category) << c.asked;
    }
    EXPECT_EQ(SummaryTemplate::named("Interview", customs).subtitle, "Agenda \u00B7 Owners");
    EXPECT_EQ(SummaryTemplate::all().size(), 28u);
}

TEST(SummaryTemplateTest, TheMeetingTemplateGivesItsGuidanceAndAnswerShape) {
    const SummaryTemplate meeting = SummaryTemplate::named("Meeting");
    const std::string guidance = meeting.sectionInstructions();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(guidance.rfind("Include every section listed below", 0), 0u);
    EXPECT_NE(guidance.find("no em dashes.\n- \"Discussion highlights\": the key topics discussed, specific numbers "
                            "and dates, and what changed someone's mind.\n- \"Open questions\": anything raised and "
                            "left unresolved, with who raised it."),
              std::string::npos);
    EXPECT_EQ(meeting.responseSchema(),
              "{\n"
              "  \"suggestedTitle\": \"string (concise 3-7 word human title for this recording)\",\n"
              "  \"executiveSummary\": \"string\",\n"
              "  \"keyDecisions\": [\"string\"],\n"
              "  \"actionItems\": [{\"task\": \"string\", \"assignee\": \"string or null\", \"dueDate\": \"string or "
              "null\"}],\n"
              "  \"sections\": [\n"
              "    {\"title\": \"Discussion highlights\", \"points\": [\"string\"]},\n"
              "    {\"title\": \"Open questions\", \"points\": [\"string\"]}\n"
              "  ]\n"
              "}");
    // The answer shape stays valid JSON.
    EXPECT_TRUE(nlohmann::json::accept(meeting.responseSchema()));
}

TEST(SummaryTemplateTest, ATemplateWithoutSectionsHasNoGuidanceAndNoSectionsInItsShape) {
    const SummaryTemplate bare("Bare", "Your templates", std::nullopt, {});
    EXPECT_EQ(bare.sectionInstructions(), "");
    const std::string shape = bare.responseSchema();
    EXPECT_EQ(shape.find("sections"), std::string::npos);
    // The shape must close straight after the to-do list. A comma left behind for the absent
    // sections would make it invalid JSON.
    EXPECT_NE(shape.find("\"string or null\"}]\n}"), std::string::npos);
}

TEST(SummaryTemplateTest, HeadingsAreEscapedInTheAnswerShape) {
    // Quotes, a backslash and a newline would each break a JSON string if written as they are.
    // Parsing the shape and getting the same heading back shows that they were escaped.
    const SummaryTemplate tricky("Tricky", "Your templates", std::nullopt,
                                 {{"Say \"hi\"\\ then\nleave", "anything"}});
    const auto shape = nlohmann::json::parse(tricky.responseSchema());
    EXPECT_EQ(shape["sections"][0]["title"], "Say \"hi\"\\ then\nleave");
}

// GoogleTest builds a new fixture for each test, so saved templates do not leak between tests,
// while stores made within one test share these defaults. The clock starts at 1000 and stands
// still until a test advances it.
class CustomSummaryTemplateStoreTest : public ::testing::Test {
protected:
    UserDefaults defaults{std::filesystem::path()};
    FakeClock clock{Date{1000}};
};

TEST_F(CustomSummaryTemplateStoreTest, SavesStampEachTemplateLaterThanTheOneItReplaces) {
    CustomSummaryTemplateStore store(defaults, clock);
    auto t = custom("Retro", {"Went well"});
    store.save(t);
    ASSERT_EQ(store.templates().size(), 1u);
    EXPECT_EQ(store.templates()[0].updatedAt, Date{1000});
    store.save(custom("Other", {"A"}));
    t.name = "Retro 2";
    // The clock still reads 1000, so each save has to step past the stamp it replaces: 1000, then
    // 1000.001, then 1000.002. The template is matched by id, so its new name replaces the old
    // entry in place and the count stays at two.
    store.save(t); // same instant
    store.save(t);
    ASSERT_EQ(store.templates().size(), 2u);
    EXPECT_EQ(store.templates()[0].name, "Retro 2");
    // The stamp is a sum of small fractions that binary doubles cannot hold exactly, hence the
    // tolerant comparison.
    EXPECT_DOUBLE_EQ(store.templates()[0].updatedAt->secondsSinceReferenceDate, 1000.002);
    clock.advance(std::chrono::seconds(5));
    store.save(t);
    // Once the clock is ahead of the last stamp, its own time is used again without any added
    // step.
    EXPECT_EQ(store.templates()[0].updatedAt, Date{1005});

    // What a new store reads back, and what the lookup sees.
    CustomSummaryTemplateStore again(defaults, clock);
    EXPECT_EQ(again.templates(), store.templates());
    EXPECT_EQ(SummaryTemplate::named("Retro 2", CustomSummaryTemplateStore::loadAllAsTemplates(defaults)).category,
              "Your templates");
    // The 28 built-in templates and the two saved ones make 30.
    EXPECT_EQ(again.allTemplates().size(), 30u);

    again.remove(t.id);
    // This reads from the defaults and not from the store, so it shows that the removal was saved;
    // only "Other" is left.
    EXPECT_EQ(CustomSummaryTemplateStore::loadAll(defaults).size(), 1u);
}

TEST_F(CustomSummaryTemplateStoreTest, OneUnreadableTemplateCostsOnlyItself) {
    const auto good = custom("Good", {"A"});
    // The array is built by hand because it needs entries that a template object could not
    // produce: one with a malformed id and one with no id. Entries are read one at a time, so the
    // good one survives its neighbours.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    array.push_back(good);
    array.push_back({{"id", "not a uuid"}, {"name", "Broken"}});
    array.push_back({{"name", "No id"}, {"sections", nlohmann::ordered_json::array()}});
    defaults.setData(CustomSummaryTemplateStore::defaultsKey, array.dump());
    CustomSummaryTemplateStore store(defaults, clock);
    ASSERT_EQ(store.templates().size(), 1u);
    EXPECT_EQ(store.templates()[0].name, "Good");

    defaults.setData(CustomSummaryTemplateStore::defaultsKey, "not json");
    // When the stored value as a whole is not JSON, loading gives an empty list and does not
    // throw.
    EXPECT_TRUE(CustomSummaryTemplateStore::loadAll(defaults).empty());
}

} // namespace
} // namespace nembit
