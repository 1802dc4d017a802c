// The settings window from the keyboard and through a screen reader: every
// control the Tab key reaches on each page is named and shows that it holds
// the focus, pickers and switches read their row's title, a button repeated
// down a list names what it acts on, and the tab bar reads as tabs.
#include "ui/settings/SettingsView.h"

#include "support/FocusCycle.h"
#include "support/QtTestApp.h"
#include "support/SettingsRig.h"
#include "support/SettingsWindowServices.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitText.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsTabBar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace nembit {
namespace {

class SettingsAssistiveTest : public ::testing::Test {
protected:
    SettingsAssistiveTest() {
        NembitFocusRing::install();
        window = std::make_unique<SettingsView>(test::settingsServicesFor(rig));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    void settle() { test::settleQt(rig.ai.main); }

    QApplication& qt = test::qtTestApp();
    test::SettingsRig rig;
    std::unique_ptr<SettingsView> window;
};

TEST_F(SettingsAssistiveTest, EveryControlOnEachPageIsNamedShowsFocusAndTellsItsListFromItsNeighbours) {
    const char* pages[] = {"Recording", "Notes", "AI models", "Connections", "Account"};
    for (std::size_t i = 0; i < SettingsView::tabs().size(); ++i) {
        window->selectTab(SettingsView::tabs()[i]);
        settle();
        const auto stops = test::tabCycle(window.get(), [this] { settle(); });
        EXPECT_GT(stops.size(), 5u) << pages[i];
        std::map<QString, int> names;
        for (const QString& name : test::expectNamedAndShowingFocus(stops, std::string(pages[i]) + ": ")) ++names[name];
        // "Add key" for each provider and "Set default" for each template say which.
        for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << pages[i] << ": " << name.toStdString();
    }
}

TEST_F(SettingsAssistiveTest, PickersAndSwitchesReadTheirRowsTitle) {
    int checked = 0;
    for (SettingsView::Tab tab : SettingsView::tabs()) {
        window->selectTab(tab);
        settle();
        for (SettingsRow* row : window->findChildren<SettingsRow*>()) {
            QWidget* control = row->control();
            if (!control || !row->isVisibleTo(window.get())) continue;
            if (!qobject_cast<QComboBox*>(control) && !qobject_cast<QCheckBox*>(control)) continue;
            EXPECT_EQ(test::spokenName(control), row->titleView()->plainText())
                << control->metaObject()->className() << " " << row->titleView()->plainText().toStdString();
            ++checked;
        }
    }
    EXPECT_GE(checked, 10);
}

TEST_F(SettingsAssistiveTest, TheTabBarReadsAsTabsWithTheOpenPageSelected) {
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window->tabBar());
    EXPECT_EQ(bar->role(), QAccessible::PageTabList);
    EXPECT_EQ(bar->text(QAccessible::Name), "Settings sections");
    const auto buttons = window->tabBar()->buttons();
    const auto selected = [&] {
        QStringList names;
        for (QToolButton* button : buttons) {
            QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(button);
            EXPECT_EQ(tab->role(), QAccessible::PageTab) << button->text().toStdString();
            if (tab->state().selected) names << tab->text(QAccessible::Name);
        }
        return names;
    };
    EXPECT_EQ(selected(), QStringList{"Recording"});
    QAccessible::queryAccessibleInterface(buttons[4])->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(window->tab(), SettingsView::Tab::account);
    EXPECT_EQ(selected(), QStringList{"Account"});
}

} // namespace
} // namespace nembit
