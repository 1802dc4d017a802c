// The kit's marks as assistive tools read them: tabs, choices, headings,
// windows, decorations and the labels of pickers.
#include "ui/kit/NembitAccessibility.h"

#include "support/QtTestApp.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitUnderlineTabs.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// Qt creates and owns the interface it returns, so no test deletes it. It is looked up afresh from
// the object wherever it is needed rather than kept across changes.
QAccessibleInterface* face(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// The constructor runs before each test body, so the application exists before the first widget is
// built. Accessibility is switched on by hand because no assistive tool is connected to do it
// during a test run.
class NembitAccessibilityTest : public ::testing::Test {
protected:
    NembitAccessibilityTest() {
        test::qtTestApp();
        QAccessible::setActive(true);
    }
};

TEST_F(NembitAccessibilityTest, UnderlineTabsAreATabListWhoseSelectedTabFollowsTheChoice) {
    NembitUnderlineTabs tabs({{0, QStringLiteral("Sign in")}, {1, QStringLiteral("Create account")}}, 0);
    tabs.show();
    ASSERT_EQ(face(&tabs)->role(), QAccessible::PageTabList);
    // `state()` returns a snapshot by value, so the lambda asks again on each call. That lets the
    // same two checks run before and after the press and see different answers.
    const auto tabState = [&](int i) { return face(tabs.tabButtons()[i])->state(); };
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* tab = face(tabs.tabButtons()[i]);
        EXPECT_EQ(tab->role(), QAccessible::PageTab) << i;
        EXPECT_FALSE(tab->state().checkable) << "a tab is no check box";
        EXPECT_TRUE(tab->state().selectable);
    }
    EXPECT_EQ(face(tabs.tabButtons()[1])->text(QAccessible::Name), "Create account");
    EXPECT_TRUE(tabState(0).selected);
    EXPECT_FALSE(tabState(1).selected);

    // Pressed as a screen reader presses it.
    face(tabs.tabButtons()[1])->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The selection is the id given in the tab list, not a position. Here the ids 0 and 1 match
    // the positions, so pressing the second button gives 1.
    EXPECT_EQ(tabs.selection().toInt(), 1);
    EXPECT_FALSE(tabState(0).selected);
    EXPECT_TRUE(tabState(1).selected);
}

TEST_F(NembitAccessibilityTest, AChoiceButtonCarriesTheSelectedStateNotADescription) {
    QPushButton button(QStringLiteral("30 days"));
    button.setAccessibleName(QStringLiteral("30 days")); // named first, as screens do
    // The mark goes on a button that already has a name. The checks below therefore also show that
    // marking leaves the role and name as they were, and adds no description.
    NembitAccessibility::setSelected(&button, true);
    QAccessibleInterface* choice = face(&button);
    EXPECT_EQ(choice->role(), QAccessible::Button);
    EXPECT_EQ(choice->text(QAccessible::Name), "30 days");
    EXPECT_TRUE(choice->state().selected);
    EXPECT_TRUE(choice->text(QAccessible::Description).isEmpty());
    NembitAccessibility::setSelected(&button, false);
    EXPECT_FALSE(face(&button)->state().selected);
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    // The mark must not cost the button its own behaviour: a press through the accessible action
    // still arrives as one ordinary click.
    face(&button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

TEST_F(NembitAccessibilityTest, MarksReadAsTheirRoles) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quick dictation"));
    NembitAccessibility::markWindow(&window);
    // Adding a widget to this layout makes it a child of `window`, so the widgets created with
    // `new` are deleted with it.
    auto* row = new QHBoxLayout(&window);
    auto* heading = new NembitText(QStringLiteral("Before you record"), NembitTypeSpec::title2, NembitTheme::ink());
    NembitAccessibility::markHeading(heading);
    row->addWidget(heading);
    // The avatar gets a child label on purpose. Hiding only the outer label would still let a
    // screen reader find "AB" beneath it, which the child count below rules out.
    auto* avatar = new QLabel;
    new QLabel(QStringLiteral("AB"), avatar);
    NembitAccessibility::hide(avatar);
    row->addWidget(avatar);
    auto* title = new NembitText(QStringLiteral("Transcription quality"), NembitTypeSpec::callout, NembitTheme::ink());
    auto* picker = new QComboBox;
    picker->addItems({QStringLiteral("Accurate (630 MB)"), QStringLiteral("Fast (145 MB)")});
    row->addWidget(title);
    row->addWidget(picker);
    NembitAccessibility::setLabel(picker, title);
    auto* unlabelled = new QComboBox(&window);
    unlabelled->addItem(QStringLiteral("Markdown"));
    // This overload takes the label as text, for a picker with no visible title beside it.
    NembitAccessibility::setLabel(unlabelled, QStringLiteral("Format"));

    EXPECT_EQ(face(&window)->role(), QAccessible::Window);
    EXPECT_EQ(face(&window)->text(QAccessible::Name), "Quick dictation");
    EXPECT_EQ(face(heading)->role(), QAccessible::Heading);
    EXPECT_EQ(face(heading)->text(QAccessible::Name), "Before you record");
    EXPECT_TRUE(face(avatar)->state().invisible);
    EXPECT_EQ(face(avatar)->childCount(), 0) << "the initials are part of the decoration";

    // Both ways of labelling must end in the same relation: one labelling element whose name is
    // the label. The size is asserted first because `front()` on an empty list is undefined.
    for (const auto& [box, label] : {std::pair{picker, QStringLiteral("Transcription quality")},
                                     std::pair{unlabelled, QStringLiteral("Format")}}) {
        const auto labels = face(box)->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1) << label.toStdString();
        EXPECT_EQ(labels.front().first->text(QAccessible::Name), label);
    }
}

} // namespace
} // namespace nembit
