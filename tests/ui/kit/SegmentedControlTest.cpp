// The segmented control from the keyboard and as a screen reader hears it.
#include "ui/kit/SegmentedControl.h"

#include "support/QtTestApp.h"

#include <QAccessible>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// Made before the widgets below, which need the application.
struct QtApp {
    QtApp() { test::qtTestApp(); }
};

// Gives each test a shown, active window with a text field above the control. The layout hands
// both children to the window, which deletes them, so the raw pointers must not be deleted here.
class SegmentedControlTest : public ::testing::Test {
protected:
    SegmentedControlTest() {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addWidget(control);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Keyboard focus is only real in an active window; without this, hasFocus() would stay
        // false after Tab.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Has to stay the first member: members are built in the order declared, and a QWidget made
    // before the application aborts the program.
    QtApp app;
    QWidget window;
    QLineEdit* field = new QLineEdit;
    SegmentedControl* control =
        new SegmentedControl({{0, QStringLiteral("Open")}, {1, QStringLiteral("Done")}, {2, QStringLiteral("All")}});
};

TEST_F(SegmentedControlTest, TabReachesItAndTheArrowKeysMoveTheSelection) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(control->hasFocus()) << "Tab moves on to the control";
    QSignalSpy changes(control, &SegmentedControl::selectionChanged);

    // The selection starts at 0 and stops at the ends instead of wrapping. Up acts as Left and
    // Down as Right.
    const struct {
        Qt::Key key;
        int selected;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1},
                 {Qt::Key_Home, 0},  {Qt::Key_Left, 0},  {Qt::Key_End, 2},   {Qt::Key_Up, 1}, {Qt::Key_Down, 2}};
    for (const auto& step : steps) {
        QTest::keyClick(control, step.key);
        EXPECT_EQ(control->selection().toInt(), step.selected) << QTest::toString(step.key);
    }
    // A key at either end changes nothing and says nothing.
    EXPECT_EQ(changes.size(), 7);
    EXPECT_EQ(changes.back().at(0).toInt(), 2);

    // Right to left, the arrows follow what the eye sees.
    control->setLayoutDirection(Qt::RightToLeft);
    // Mirrored, Left means the next option, and 2 is already the last, so it stays; Right then
    // goes back to 1.
    QTest::keyClick(control, Qt::Key_Left);
    EXPECT_EQ(control->selection().toInt(), 2);
    QTest::keyClick(control, Qt::Key_Right);
    EXPECT_EQ(control->selection().toInt(), 1);
    EXPECT_GT(control->segmentRect(0).x(), control->segmentRect(2).x()) << "the first option sits at the right";

    control->setEnabled(false);
    QTest::keyClick(control, Qt::Key_Right);
    EXPECT_EQ(control->selection().toInt(), 1) << "a disabled control does not move";
}

TEST_F(SegmentedControlTest, AScreenReaderHearsATabListWithTheSelectedTab) {
    // Qt owns the interface and keeps it for the widget's life, so it is not deleted here.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    EXPECT_TRUE(list->state().focusable);
    ASSERT_EQ(list->childCount(), 3);
    // Collects every selected tab rather than the first, so two tabs reported as selected at once
    // would fail the comparisons.
    auto selectedNames = [&] {
        QStringList names;
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->state().selected) names << list->child(i)->text(QAccessible::Name);
        return names;
    };
    EXPECT_EQ(list->child(1)->role(), QAccessible::PageTab);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "Done");
    EXPECT_EQ(list->indexOfChild(list->child(2)), 2);
    EXPECT_EQ(list->child(2)->parent(), list);
    EXPECT_EQ(selectedNames(), QStringList{"Open"});

    control->setFocus();
    QTest::keyClick(control, Qt::Key_Right);
    EXPECT_EQ(selectedNames(), QStringList{"Done"});
    EXPECT_TRUE(list->child(1)->state().focused);
    // Compares pointers, so the control must hand out the same interface for a segment each time
    // it is asked.
    EXPECT_EQ(list->focusChild(), list->child(1));
    control->setSelection(2);
    EXPECT_EQ(selectedNames(), QStringList{"All"}) << "a selection set by the screen is heard too";

    // A click lands on the segment under it, as the reader's rectangles say.
    const QRect first = list->child(0)->rect();
    // Accessible rectangles and childAt both use screen coordinates, whereas segmentRect and the
    // mouse click below use the control's own.
    EXPECT_EQ(list->childAt(first.center().x(), first.center().y()), list->child(0));
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(0).center());
    EXPECT_EQ(selectedNames(), QStringList{"Open"});
}

} // namespace
} // namespace nembit
