/*
 * Tests the notes settings tab and the template editor against real settings and a real template
 * store, both kept in a defaults file in a temporary folder. The editor works on its own copy: it
 * reports one problem at a time, and its save cleans the draft, moves the default name if that
 * template was renamed, and returns the result. Only passing that result to the settings model
 * puts it in the store. The default is held as a name and not as an id, which is why renaming,
 * deleting and equal names each need a test.
 */
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "settings/NotesSettingsModel.h"
#include "settings/TemplateEditorModel.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nembit {
namespace {

class NotesSettingsModelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    FakeClock clock;
    UserDefaults defaults{dir / "defaults.json"};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    // Settings, store and model are each built from members declared above them, so the order of
    // these declarations is the order of construction and must be kept.
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    CustomSummaryTemplateStore store{defaults, clock};
    NotesSettingsModel model{settings, store};

    // Saves a template with fresh ids, one section for each heading, and returns a copy of the
    // stored one. It counts on the store adding a new template at the end, so that back() is the
    // one just saved.
    CustomSummaryTemplate own(const std::string& name, std::vector<std::string> headings = {"Findings"}) {
        CustomSummaryTemplate t{Uuid::random(), name, {}, std::nullopt};
        for (auto& heading : headings) t.sections.push_back({Uuid::random(), heading, "What was found"});
        store.save(t);
        return store.templates().back();
    }
};

TEST_F(NotesSettingsModelTest, PickersOfferBuiltInsThenOwnAndLeaveUnknownValuesUnselected) {
    const auto& builtIns = SummaryTemplate::builtIn();
    EXPECT_EQ(model.templateNames().size(), builtIns.size()) << "no own templates: only the built-ins";
    own("Site inspection");
    const auto names = model.templateNames();
    ASSERT_EQ(names.size(), builtIns.size() + 1);
    EXPECT_EQ(names.front(), "Meeting");
    EXPECT_EQ(names.back(), "Site inspection");

    model.setDefault("Site inspection");
    // Built-ins come first, so the only own template has the last index.
    EXPECT_EQ(model.defaultIndex(), names.size() - 1);
    // Set past the model to imitate a default whose template no longer exists.
    settings.setDefaultTheme("Gone template");
    EXPECT_EQ(model.defaultIndex(), std::nullopt);
    EXPECT_EQ(settings.defaultTheme(), "Gone template") << "the tab does not correct the stored value";

    model.selectLanguage("English (New Zealand)");
    EXPECT_EQ(model.languageIndex(), 3u);
    settings.setSummaryLanguage("Klingon");
    EXPECT_EQ(model.languageIndex(), std::nullopt);
}

TEST_F(NotesSettingsModelTest, BuiltInsAreGroupedByFirstAppearanceOfTheirCategory) {
    const auto groups = NotesSettingsModel::builtInGroups();
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.front().first, "Meetings");
    EXPECT_EQ(groups.front().second.front().name, "Meeting");
    std::size_t total = 0;
    // A category that came up in two groups would be found here the second time. Together with the
    // total below this shows that each built-in is listed and the groups do not split.
    std::vector<std::string> seen;
    for (const auto& [category, templates] : groups) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), category), 0) << category << " forms one group";
        seen.push_back(category);
        for (const auto& t : templates) EXPECT_EQ(t.category, category);
        total += templates.size();
    }
    EXPECT_EQ(total, SummaryTemplate::builtIn().size());
}

TEST_F(NotesSettingsModelTest, DeletingTheDefaultFallsBackToMeeting) {
    const auto first = own("Audit");
    const auto second = own("Retro");
    model.setDefault("Audit");
    struct Case {
        CustomSummaryTemplate templ;
        std::string message;
        std::string defaultAfter;
    };
    // The order matters. Retro goes first, while Audit is the default, and changes nothing else;
    // deleting Audit then moves the default to Meeting.
    const Case cases[] = {
        {second, "Notes already made with it keep their sections. This cannot be undone.", "Audit"},
        {first,
         "It is your default template, so new recordings will start on Meeting instead. Notes already made with it "
         "keep their sections.",
         "Meeting"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NotesSettingsModel::deleteTitle(c.templ), "Delete \u201C" + c.templ.name + "\u201D?");
        // Asked before the deletion, because the text depends on whether this template is the
        // default at that moment.
        EXPECT_EQ(model.deleteMessage(c.templ), c.message);
        model.deleteTemplate(c.templ);
        EXPECT_EQ(settings.defaultTheme(), c.defaultAfter);
        EXPECT_TRUE(std::none_of(store.templates().begin(), store.templates().end(),
                                 [&](const auto& t) { return t.id == c.templ.id; }));
    }
    // Reads the defaults afresh instead of the list the store holds in memory.
    EXPECT_TRUE(CustomSummaryTemplateStore::loadAll(defaults).empty()) << "the removal is saved";
}

TEST_F(NotesSettingsModelTest, ExpansionGoesByNameSoTwinsOpenTogether) {
    // The two have different ids but one name, and the name is what expansion and the default are
    // keyed by. One toggle or one choice therefore applies to both.
    own("Twin");
    own("Twin");
    int changes = 0;
    auto watch = model.changed.connect([&] { ++changes; });
    EXPECT_EQ(model.expandLabel("Twin"), "Twin, show its sections");
    model.toggleExpanded("Twin");
    EXPECT_TRUE(model.isExpanded("Twin"));
    EXPECT_EQ(model.expandLabel("Twin"), "Twin, hide its sections");
    EXPECT_EQ(changes, 1);
    model.setDefault("Twin");
    EXPECT_TRUE(model.isDefault("Twin"));
    model.toggleExpanded("Twin");
    EXPECT_FALSE(model.isExpanded("Twin"));
}

TEST(TemplateEditorModelTest, ProblemsComeOneAtATimeInOrder) {
    struct Case {
        std::string name;
        std::vector<std::string> headings;
        std::optional<std::string> problem;
    };
    // The third case has two faults, a taken name and no heading, and only the name is reported.
    // Names are compared trimmed and without regard to case, but the message repeats what was
    // typed: " meeting " gives meeting, not Meeting. In the last case one blank heading does no
    // harm, since another section has one.
    const Case cases[] = {
        {"", {"Findings"}, "Give the template a name."},
        {" \n\t ", {"Findings"}, "Give the template a name."},
        {" meeting ", {""}, "A built-in template is already called meeting."},
        {"MEETING", {"Findings"}, "A built-in template is already called MEETING."},
        {"Audit", {"", " \n"}, "Add at least one section with a heading."},
        {"Audit", {"", " Findings "}, std::nullopt},
    };
    for (const auto& c : cases) {
        TemplateEditorModel form(std::nullopt);
        form.setName(c.name);
        const Uuid first = form.sections().front().id;
        // A new form already has one section, so the first heading goes there and the loop adds a
        // section for each further one.
        form.setHeading(first, c.headings.front());
        for (std::size_t i = 1; i < c.headings.size(); ++i) {
            form.addSection();
            form.setHeading(form.sections().back().id, c.headings[i]);
        }
        EXPECT_EQ(form.problem(), c.problem) << "name '" << c.name << "'";
    }
}

TEST_F(NotesSettingsModelTest, ANewFormHasOneSectionThatCannotBeRemoved) {
    TemplateEditorModel form(std::nullopt);
    EXPECT_EQ(form.title(), "New template");
    ASSERT_EQ(form.sections().size(), 1u);
    EXPECT_FALSE(form.canRemoveSections());
    // Called although canRemoveSections() is false: the form must hold on to its last section by
    // itself.
    form.removeSection(form.sections().front().id);
    EXPECT_EQ(form.sections().size(), 1u);
    EXPECT_EQ(form.save(settings), std::nullopt) << "a form with a problem saves nothing";
}

TEST_F(NotesSettingsModelTest, SavingTrimsDropsBlankHeadingsAndKeepsIds) {
    TemplateEditorModel form(std::nullopt);
    form.setName("  Site inspection \n");
    // Copied out, since the list changes when a section is added. The same id is used again
    // further down to find the section after saving and reopening.
    const Uuid kept = form.sections().front().id;
    form.setHeading(kept, "  Hazards ");
    form.setInstruction(kept, "\tAnything unsafe  ");
    form.addSection();
    // Only the heading decides whether a section is kept, so this one is dropped along with the
    // instruction written under it.
    form.setHeading(form.sections().back().id, "   ");
    form.setInstruction(form.sections().back().id, "instruction under a blank heading");
    const auto saved = form.save(settings);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Site inspection");
    ASSERT_EQ(saved->sections.size(), 1u);
    EXPECT_EQ(saved->sections[0].id, kept);
    EXPECT_EQ(saved->sections[0].heading, "Hazards");
    EXPECT_EQ(saved->sections[0].instruction, "Anything unsafe");
    EXPECT_EQ(saved->updatedAt, std::nullopt);

    model.saveTemplate(*saved);
    TemplateEditorModel edit(store.templates().front());
    EXPECT_EQ(edit.title(), "Edit template");
    edit.setHeading(kept, "Risks");
    // The edited template keeps its id, so the store replaces the old one. With a new id there
    // would be two templates.
    model.saveTemplate(*edit.save(settings));
    ASSERT_EQ(store.templates().size(), 1u) << "an edit replaces the template with its id";
    EXPECT_EQ(store.templates().front().id, saved->id);
    EXPECT_EQ(store.templates().front().sections.front().heading, "Risks");
}

TEST_F(NotesSettingsModelTest, RenamingTheDefaultMovesTheDefault) {
    const auto audit = own("Audit");
    const auto retro = own("Retro");
    model.setDefault("Audit");

    TemplateEditorModel sectionsOnly(audit);
    sectionsOnly.addSection();
    sectionsOnly.setHeading(sectionsOnly.sections().back().id, "Follow-ups");
    // This saves the default template itself, but under the same name, so there is nothing to
    // move.
    ASSERT_TRUE(sectionsOnly.save(settings));
    EXPECT_EQ(settings.defaultTheme(), "Audit");

    TemplateEditorModel renameOther(retro);
    renameOther.setName("Retrospective");
    ASSERT_TRUE(renameOther.save(settings));
    EXPECT_EQ(settings.defaultTheme(), "Audit") << "another template's name leaves the default alone";

    // Opened from the copy taken at the start. The new name is trimmed before it becomes the
    // default, and this happens in the editor's save, before anything reaches the store.
    TemplateEditorModel rename(audit);
    rename.setName(" Quarterly audit ");
    ASSERT_TRUE(rename.save(settings));
    EXPECT_EQ(settings.defaultTheme(), "Quarterly audit");

    // The store accepts such a name, so the form must report it as soon as it opens, before any
    // edit.
    TemplateEditorModel clash(own("Meeting"));
    EXPECT_EQ(clash.problem(), "A built-in template is already called Meeting.")
        << "an own template carrying a built-in name must be renamed to be saved";
}

} // namespace
} // namespace nembit
