// The settings window from the keyboard alone.
#include "ui/settings/SettingsView.h"

#include "support/KeyboardWalk.h"
#include "support/QtTestApp.h"
#include "support/SettingsRig.h"
#include "support/SettingsWindowServices.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/settings/SettingsTabBar.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// Each tab, Tab from its tab bar round to it again: the page's controls as they read, each
// scrolled into view as it is reached, the page's scroll area passed by; Shift+Tab goes back.
TEST(SettingsKeyboardTest, TabGoesThroughEachPageAsItReadsAndShiftTabGoesBack) {
    test::qtTestApp();
    NembitKeyboard::install();
    test::SettingsRig rig;
    SettingsView window(test::settingsServicesFor(rig));
    window.show();
    window.activateWindow();
    // Keyboard focus goes to a widget only while its window is active, so the walk cannot start
    // before this and the test stops here if it never happens.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto settle = [&] { test::settleQt(rig.ai.main); };
    // The tabs after the first. A walk starts on "Recording", so Tab meets these four before the
    // page's own controls, and "Recording" itself comes last, when the walk is round.
    const std::vector<std::string> bar{"Notes", "AI models", "Connections", "Account"};
    struct Page {
        SettingsView::Tab tab;
        std::vector<std::string> controls;
        // The Notes page lists every template; the first few are enough here.
        bool firstOnly = false;
    };
    using Tab = SettingsView::Tab;
    const Page pages[] = {
        {Tab::recording,
         {"Transcription quality", "Spoken language", "Transcription", "Transcribe at the same time",
          "Who said what", "New word", "Consent reminder", "Calendar matching", "Delete audio files"}},
        {Tab::summaries,
         {"Language of the notes", "Default template", "Send notes to Teams", "New template",
          "Meeting, show its sections", "Let nembit choose, show its sections", "Set default, Let nembit choose",
          "One-on-one, show its sections", "Set default, One-on-one"},
         true},
        {Tab::aiModels,
         {"Add key for Claude", "Add key for Gemini", "Add key for OpenAI", "Add key for ElevenLabs", "Anthropic (Claude)", "OpenAI", "Google (Gemini)",
          "nembit managed AI", "OpenAI transcription", "ElevenLabs transcription",
          "ElevenLabs transcription through nembit", "Import ChatGPT memory", "Import Claude memory"}},
        {Tab::connections, {"Connect…", "Custom webhook URL", "Import from this computer",
          "Add to Local and CalDAV…", "Add to Google Calendar…"}},
        {Tab::account, {"Sign in", "Create account", "Email", "Password", "Privacy policy"}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(int(page.tab));
        window.selectTab(page.tab);
        settle();
        // Each walk starts from the first tab's button, whatever page is open, so that all pages
        // share the same opening stops.
        window.tabBar()->buttons()[0]->setFocus(Qt::TabFocusReason);
        settle();
        std::vector<std::string> expected = bar;
        expected.insert(expected.end(), page.controls.begin(), page.controls.end());
        const auto forward = test::tabCycle(false, settle, [](QWidget* focus) {
            EXPECT_TRUE(test::inView(focus)) << test::describe(focus).toStdString();
        });
        ASSERT_FALSE(forward.empty());
        EXPECT_EQ(forward.back(), "Recording");
        if (page.firstOnly) {
            // For Notes the four tabs and nine controls make 13 expected names, and the first 13
            // stops are held against them.
            EXPECT_EQ(std::vector<std::string>(forward.begin(), forward.begin() + long(expected.size())), expected);
        } else {
            // On the other pages the whole round has to match, so a control too many fails as well
            // as one missing.
            expected.push_back("Recording");
            EXPECT_EQ(forward, expected);
        }
        // The way back is the forward round reversed, still ending at the start. The closing
        // "Recording" is skipped and put at the end again: A, B, Recording becomes B, A,
        // Recording. The check above that the round is not empty is what allows the step of one.
        std::vector<std::string> backward(forward.rbegin() + 1, forward.rend());
        backward.push_back("Recording");
        EXPECT_EQ(test::tabCycle(true, settle), backward);
    }
}

} // namespace
} // namespace nembit
