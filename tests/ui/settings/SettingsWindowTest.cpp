/*
 * Opens the whole settings window on a rig of services and checks what holds across its pages: its
 * size and tabs, its words, what painting costs, and the notice over the pages when something
 * could not be saved. Pages are changed through the tab bar or selectTab, and the rig's main queue
 * is then settled before anything is read. Two counters, one around the keyring and one on a
 * folder, are compared before and after painting. The tests of the notice give the window only the
 * one service they need, backed by a settings file in a temporary folder.
 */
#include "ui/settings/SettingsView.h"

#include "app/AppSettings.h"
#include "base/SettingsFileRetry.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/FileSizeLimit.h"
#include "support/QtTestApp.h"
#include "support/SettingsRig.h"
#include "support/SettingsWindowServices.h"
#include "support/ShownWords.h"
#include "support/TempDir.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"
#include "ui/settings/AISettingsTab.h"
#include "ui/settings/SettingsTabBar.h"
#include "ui/settings/TranscriptionSettingsTab.h"
#include "SettingsShots.h"

#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>

namespace nembit {
namespace {

// A keyring that counts what is asked of it.
class CountingSecrets final : public SecretBackend {
public:
    // Atomic, so that a call from another thread is counted too. Each of the four operations adds
    // one before it passes the request on, so failed requests count as well.
    std::atomic<int> calls{0};
    bool probe() override {
        ++calls;
        return inner.probe();
    }
    std::optional<std::string> read(std::string_view name) override {
        ++calls;
        return inner.read(name);
    }
    bool write(std::string_view name, std::string_view bytes) override {
        ++calls;
        return inner.write(name, bytes);
    }
    Status remove(std::string_view name) override {
        ++calls;
        return inner.remove(name);
    }

private:
    // Holds the secrets in memory, so the desktop's own keyring is never touched.
    MemorySecretBackend inner;
};

// Counts the times a folder is opened (listed).
class FolderOpens {
public:
    // Non-blocking, so that take() can read until nothing is left: the read then fails at once
    // instead of waiting for the next event.
    explicit FolderOpens(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
        // The watch reports opens of the folder itself and of the files directly in it.
        inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~FolderOpens() { ::close(fd_); }
    // Gives the opens since the last call and leaves the queue empty, so calling it and dropping
    // the result sets the count back to zero.
    int take() {
        int count = 0;
        // The kernel writes whole event records into the buffer, which are read in place, so it
        // has to be aligned as they are. Each record is a fixed header followed by a name of `len`
        // bytes, possibly none, and the next begins right after it.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++count;
        return count;
    }

private:
    int fd_;
};

class SettingsWindowTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    // Declared before the rig, which is built with it; the test keeps its own hold on it to read
    // the count.
    std::shared_ptr<CountingSecrets> secrets = std::make_shared<CountingSecrets>();
    test::SettingsRig rig{secrets};

    SettingsServices services() { return test::settingsServicesFor(rig); }
};

TEST_F(SettingsWindowTest, OpensOnRecordingWithFiveTabsAtAFixedSize) {
    SettingsView window(services());
    window.show();
    EXPECT_EQ(window.size(), QSize(740, 560));
    EXPECT_EQ(window.tab(), SettingsView::Tab::recording);
    EXPECT_TRUE(window.findChild<TranscriptionSettingsTab*>()->isVisible());
    QStringList titles;
    for (QToolButton* button : window.tabBar()->buttons()) {
        titles << button->text();
        EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
    }
    EXPECT_EQ(titles, (QStringList{"Recording", "Notes", "AI models", "Connections", "Account"}));
    for (const char* symbol : {"waveform", "doc.text", "sparkles", "point.3.connected.trianglepath.dotted",
                               "person.crop.square", "waveform.badge.mic"})
        EXPECT_FALSE(NembitSymbol::resourcePath(QString::fromLatin1(symbol)).isEmpty()) << symbol;
    // Asking for a page without a tab leaves the open page as it was.
    window.selectTab(SettingsView::Tab::developers); // no tab carries it
    EXPECT_EQ(window.tab(), SettingsView::Tab::recording);

    // Every page keeps the window's size, and the background follows the appearance.
    const char* names[] = {"recording", "notes", "ai-models", "connections", "account"};
    for (std::size_t i = 0; i < SettingsView::tabs().size(); ++i) {
        // Goes through the button, as a user does, so the link from the bar to the page is tested
        // and not only selectTab.
        window.tabBar()->buttons()[i]->click();
        test::settleQt(rig.ai.main);
        EXPECT_EQ(window.tab(), SettingsView::tabs()[i]);
        EXPECT_EQ(window.size(), QSize(740, 560));
        test::useScheme(NembitColorScheme::dark);
        // A point near the corner, where only the window's background is drawn. It is read in the
        // dark appearance, where a background left light would show.
        EXPECT_EQ(window.grab().toImage().pixelColor(2, 2).name(), NembitTheme::paper().in(NembitColorScheme::dark).name());
        // Takes its own pictures in both appearances and ends on light, so the next page does not
        // start dark.
        test::saveSettingsShots(window, QStringLiteral("settings-window-") + names[i]);
    }
    // A new window opens on Recording again.
    SettingsView again(services());
    EXPECT_EQ(again.tab(), SettingsView::Tab::recording);
}

// The pages name what this desktop has: the calendars of the calendar folder, no other system's accounts,
// programs or permission panes.
TEST_F(SettingsWindowTest, NoPageNamesAnotherSystemsProgramsOrPermissions) {
    SettingsView window(services());
    window.show();
    for (std::size_t i = 0; i < SettingsView::tabs().size(); ++i) {
        window.tabBar()->buttons()[i]->click();
        test::settleQt(rig.ai.main);
        const QStringList elsewhere = test::textsNamingAnotherSystem(window);
        EXPECT_TRUE(elsewhere.isEmpty()) << window.tabBar()->buttons()[i]->text().toStdString() << ": "
                                         << elsewhere.join(" | ").toStdString();
    }
}

TEST_F(SettingsWindowTest, PaintingReadsNoKeyringAndScansNoModelFolder) {
    // The model and the four keys are put in place first: with nothing to find, a page might never
    // look, and the counts would prove nothing.
    const auto folder = rig.placeAccurateModel();
    rig.storeFourKeys();
    ASSERT_TRUE(rig.connectionsAI.hasKey(AIProvider::gemini));
    // Made once the model is in place, so that placing it is not counted.
    FolderOpens opens(folder);

    SettingsView window(services());
    window.show();
    test::settleQt(rig.ai.main);
    EXPECT_TRUE(window.findChild<TranscriptionSettingsTab*>()->deleteModelButton()->isVisible());
    for (SettingsView::Tab tab : SettingsView::tabs()) {
        window.selectTab(tab);
        test::settleQt(rig.ai.main);
        // The counts start after the page has opened and settled. What a page reads on opening is
        // allowed; only what painting adds is measured.
        const int keyringCalls = secrets->calls, listAsks = rig.modelListAsks;
        // Drops the opens that came from showing the page.
        opens.take();
        // Three rounds, each painting the window and drawing it into a picture, so a read made on
        // every paint shows in the counts.
        for (int round = 0; round < 3; ++round) {
            window.repaint();
            (void)window.grab();
        }
        EXPECT_EQ(secrets->calls, keyringCalls) << int(tab);
        EXPECT_EQ(rig.modelListAsks, listAsks) << int(tab);
        EXPECT_EQ(opens.take(), 0) << int(tab);
    }
}

// A change a later start acts on that the disk did not take is said over every page, until one is saved.
TEST_F(SettingsWindowTest, AChangeThatWasNotSavedIsSaidOverThePages) {
    test::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    AppSettings settings(defaults, rig.keychain, [] { return std::vector<std::string>{}; }, rig.clock);
    // Only the settings are given, so the notice can come from nothing but the change made below.
    SettingsServices services;
    services.settings = &settings;
    SettingsView window(services);
    window.show();
    EXPECT_FALSE(window.unsavedNotice()->isVisible());
    {
        // No room on the disk for the settings file.
        test::FileSizeLimit full(16);
        // The limit lasts to the end of this block. The change is refused inside it, and the retry
        // below runs with room again.
        settings.setAudioRetention("week");
    }
    ASSERT_TRUE(window.unsavedNotice()->isVisible());
    EXPECT_EQ(window.unsavedNotice()->textView()->plainText().toStdString(), settings.lastUnsavedChange()->sentence);
    test::settleQt();
    const NembitText& said = *window.unsavedNotice()->textView();
    // Wrapped text needs a certain height at its width; with less, its last lines would be cut
    // off.
    EXPECT_GE(said.height(), said.heightForWidth(said.width())) << "the whole sentence shows";
    test::saveSettingsShots(window, QStringLiteral("settings-window-not-saved"));
    // Setting the same value again is enough: it is written this time, and the notice goes.
    settings.setAudioRetention("week");
    EXPECT_FALSE(window.unsavedNotice()->isVisible());
}

// The settings file that the disk does not take is said over the pages too, as under the main window's
// toolbar, which this window may stand over; it goes once a later write gets through.
TEST_F(SettingsWindowTest, ASettingsFileThatCouldNotBeWrittenIsSaidHereToo) {
    test::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    SettingsFileRetry file(defaults, rig.clock, rig.ai.main);
    // Only the save retry is given, so this notice comes from the file as a whole and not from a
    // single refused change.
    SettingsServices services;
    services.settingsSave = &file.saveRetry();
    SettingsView window(services);
    window.show();
    EXPECT_FALSE(window.unsavedNotice()->isVisible());
    {
        // No room on the disk for the settings file.
        test::FileSizeLimit full(16);
        defaults.setString("summaryLanguage", "English (United Kingdom)");
        // Forces the write while there is no room, so that it fails inside this block.
        defaults.flush();
    }
    // The failure is reported through the main queue, so the queue has to run before the notice
    // can be there.
    ASSERT_TRUE(rig.ai.main.drainUntil([&] { return file.saveRetry().problem().has_value(); }));
    ASSERT_TRUE(window.unsavedNotice()->isVisible());
    EXPECT_EQ(window.unsavedNotice()->textView()->plainText().toStdString(), *file.saveRetry().problem());
    EXPECT_TRUE(window.unsavedNotice()->textView()->plainText().startsWith("Your settings could not be saved"));

    // The retry writes it once it can.
    for (int second = 0; second < 30 && file.saveRetry().problem(); ++second) {
        // Time moves by hand, one second a round, so a retry after some seconds comes without real
        // waiting. The flush and the drain then let the write and its report through. The loop
        // ends early once the problem is gone, and after 30 rounds in any case.
        rig.clock.advance(std::chrono::seconds(1));
        defaults.flush();
        rig.ai.main.drain();
    }
    ASSERT_FALSE(file.saveRetry().problem()) << "written again within half a minute";
    EXPECT_FALSE(window.unsavedNotice()->isVisible());
}

} // namespace
} // namespace nembit
