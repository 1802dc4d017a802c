// Keyboard focus on the kit's own controls: each shows it in the kit's look
// when it comes from the keyboard, not after a click, and not after it left.
#include "ui/kit/NembitFocusRing.h"

#include "support/QtTestApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChatComposer.h"
#include "ui/kit/NembitChatSuggestions.h"
#include "ui/kit/NembitCopyButton.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitTagButton.h"
#include "ui/kit/NembitUnderlineTabs.h"
#include "ui/kit/SegmentedControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace nembit {
namespace {

// One row of the parameter table. The factory has to build its control somewhere below the parent
// it is given, since the fixture climbs from the returned widget up to that parent.
struct KitControl {
    const char* name;
    // Makes the control in `parent`'s column; gives what shows its focus and what takes it.
    std::function<std::pair<QWidget*, QWidget*>(QWidget* parent)> make;
};

// For controls that take the focus and draw the ring on the same widget. Fields return two
// different widgets instead.
std::pair<QWidget*, QWidget*> self(QWidget* control) { return {control, control}; }

const KitControl kControls[] = {
    {"primary button", [](QWidget* p) { return self(new NembitButton("Save", {NembitButtonStyle::Kind::primary, true}, p)); }},
    {"quiet button", [](QWidget* p) { return self(new NembitButton("Cancel", {NembitButtonStyle::Kind::quiet, false}, p)); }},
    {"destructive button",
     [](QWidget* p) { return self(new NembitButton("Delete", {NembitButtonStyle::Kind::destructive, true}, p)); }},
    {"copy button", [](QWidget* p) { return self(new NembitCopyButton("text", "Copy", "Copied", true, {}, Clock::system(), p)); }},
    {"tag button", [](QWidget* p) { return self(new NembitTagButton("Start project", p)); }},
    {"segmented control",
     [](QWidget* p) { return self(new SegmentedControl({{0, QStringLiteral("Open")}, {1, QStringLiteral("Done")}}, p)); }},
    {"underline tab",
     [](QWidget* p) {
         // The pair carries a single tab, not the whole row of tabs, so the widget the fixture
         // puts in its column is found by climbing from the tab.
         auto* tabs = new NembitUnderlineTabs({{0, QStringLiteral("Sign in")}, {1, QStringLiteral("Create account")}}, 0, p);
         return self(tabs->tabButtons().front());
     }},
    {"search field",
     [](QWidget* p) {
         auto* search = new NembitSearchField("Search notes", {}, p);
         return std::pair<QWidget*, QWidget*>{search, search->field()};
     }},
    {"chat composer's field",
     [](QWidget* p) {
         // The field takes the keys, but its parent widget is the one whose edges are compared.
         auto* composer = new NembitChatComposer("Ask across every recording", {}, true, {}, p);
         return std::pair<QWidget*, QWidget*>{composer->field()->parentWidget(), composer->field()};
     }},
    {"chat composer's send",
     [](QWidget* p) {
         // Tab passes over a disabled widget, so the composer has to be built in a state that
         // leaves its send button enabled.
         auto* composer = new NembitChatComposer("Ask", "Why?", true, {}, p);
         return self(composer->sendButton());
     }},
    {"chat suggestion",
     [](QWidget* p) {
         auto* suggestions = new NembitChatSuggestions({QStringLiteral("What was decided?")}, false, {}, p);
         return self(suggestions->buttons().front());
     }},
};

class NembitFocusRingTest : public ::testing::TestWithParam<KitControl> {
protected:
    // Widgets are created in the order before, control, after. Qt's Tab chain follows creation
    // order, so Tab from the first button leads into the control and later out to the last one.
    NembitFocusRingTest() {
        // This runs for each parameter and in the tests further down, so installing has to stand
        // being repeated in one process.
        NembitFocusRing::install();
        auto* column = new QVBoxLayout(&window);
        before = new NembitButton("Before", {NembitButtonStyle::Kind::quiet, true}, &window);
        column->addWidget(before);
        auto* holder = new QWidget(&window);
        auto* holderColumn = new QVBoxLayout(holder);
        std::tie(shown, target) = GetParam().make(holder);
        // A layout arranges the direct children of its widget, so climb until the parent is the
        // holder. For the underline tab this goes from the tab's button up to the tabs widget. A
        // widget outside the holder would run the climb into a null parent.
        QWidget* control = shown;
        while (control->parentWidget() != holder) control = control->parentWidget();
        holderColumn->addWidget(control);
        column->addWidget(holder);
        after = new NembitButton("After", {NembitButtonStyle::Kind::quiet, true}, &window);
        column->addWidget(after);
        window.resize(420, 320);
        window.show();
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test body still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // QApplication::focusWidget() is null while none of the application's windows is active,
        // and the Tab presses below are sent to that widget.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Tab from the control before, until the control holds the focus.
    bool tabToTarget() {
        // Start from a known place without a keyboard reason, so that the Tab presses are what
        // bring the focus to the control.
        before->setFocus(Qt::OtherFocusReason);
        // Other focus stops may come before the target, so up to four presses are tried, each sent
        // to whichever widget holds the focus then. The loop stops as soon as the target has it,
        // and a target not reached gives false.
        for (int press = 0; press < 4 && QApplication::focusWidget() != target; ++press)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    }

    // The control's edges, where the ring goes: what a field holds inside
    // (its caret blinking) does not count.
    QImage look() const {
        QImage image = shown->grab().toImage();
        QPainter blank(&image);
        // Blacks out all but a 4 pixel band along the edges. For a control of 100 by 30 the filled
        // part is 92 by 22, so a ring has to change something in that outer band to be noticed.
        blank.fillRect(QRect(QPoint(0, 0), shown->size()).adjusted(4, 4, -4, -4), Qt::black);
        return image;
    }

    // Declared before the window because members are built in this order, and a QWidget needs the
    // application to exist first.
    QApplication& qt = test::qtTestApp();
    QWidget window;
    NembitButton* before;
    NembitButton* after;
    // The widget whose edges are compared. It is the target itself or an ancestor of it, and the
    // test below treats the two cases differently.
    QWidget* shown = nullptr;
    QWidget* target = nullptr;
};

TEST_P(NembitFocusRingTest, ShowsKeyboardFocusAndLosesItWithTheFocus) {
    // The reference picture is taken with the focus on another button of the same active window,
    // so the later differences come from focus and not from window activation.
    after->setFocus(Qt::OtherFocusReason);
    const QImage unfocused = look();

    ASSERT_TRUE(tabToTarget()) << "Tab reaches the control";
    EXPECT_NE(look(), unfocused) << "the control looks the same with the keyboard's focus";

    // Leaves a control whose focus sits on a child, such as a search field, pressing on while the
    // focus is still somewhere inside. A widget is not its own ancestor, so the loop does nothing
    // when the shown widget itself has the focus.
    for (int press = 0; press < 4 && shown->isAncestorOf(QApplication::focusWidget()); ++press)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // That remaining case needs a single Tab of its own.
    if (shown == target) QTest::keyClick(target, Qt::Key_Tab);
    // Without this check, a focus that never left would be reported as a ring that was not
    // cleared.
    ASSERT_FALSE(shown == QApplication::focusWidget() || shown->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(look(), unfocused) << "the focus went on and left the control marked";
}

INSTANTIATE_TEST_SUITE_P(KitControls, NembitFocusRingTest, ::testing::ValuesIn(kControls),
                         [](const ::testing::TestParamInfo<KitControl>& info) {
                             // GoogleTest accepts no spaces or apostrophes in a parameter's name,
                             // so only letters and digits are kept: "chat composer's send" becomes
                             // "chatcomposerssend". Names in the table must still differ after
                             // that.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// The ring goes round an underline tab's title and leaves every pixel of it
// as it was: it covers no letter at either end.
TEST(NembitFocusRing, AnUnderlineTabsRingLeavesItsTitleWhole) {
    test::qtTestApp();
    NembitFocusRing::install();
    for (const auto& titles : {std::pair{QStringLiteral("Private link"), QStringLiteral("Email people")},
                               std::pair{QStringLiteral("Sign in"), QStringLiteral("Create account")}}) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* before = new NembitButton("Before", {NembitButtonStyle::Kind::quiet, true}, &window);
        auto* tabs = new NembitUnderlineTabs({{0, titles.first}, {1, titles.second}}, 0, &window);
        column->addWidget(before);
        column->addWidget(tabs);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        for (QAbstractButton* tab : tabs->tabButtons()) {
            SCOPED_TRACE(tab->text().toStdString());
            before->setFocus(Qt::OtherFocusReason);
            // RGB32 has no alpha, so the pixel comparisons below look at colour alone.
            const QImage plain = tab->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The title's ink: what differs from the ground, above the underline's rows.
            const QRgb ground = plain.pixel(plain.width() / 2, 4);
            // Starts empty and grows by each differing pixel: ink at (12, 8) and (40, 20) gives a
            // box spanning both. The last four rows are left out for the underline. The ground is
            // sampled at mid-width in row 4, which therefore must hold no ink.
            QRect ink;
            for (int y = 0; y < plain.height() - 4; ++y)
                for (int x = 0; x < plain.width(); ++x)
                    if (plain.pixel(x, y) != ground) ink |= QRect(x, y, 1, 1);
            ASSERT_FALSE(ink.isEmpty()) << "the title is drawn";
            // The reason matters: it stands for focus that came from the keyboard, which is what
            // brings the ring.
            tab->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            const QImage ringed = tab->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // With no ring drawn, the count of covered pixels would be zero and prove nothing.
            ASSERT_NE(ringed, plain) << "the ring shows";
            int covered = 0;
            // One pixel more on each side, so a ring touching a letter counts too. The cut to the
            // image keeps pixel() in range when ink starts at column 0.
            const QRect around = ink.adjusted(-1, -1, 1, 1) & plain.rect();
            for (int y = around.top(); y <= around.bottom(); ++y)
                for (int x = around.left(); x <= around.right(); ++x)
                    if (ringed.pixel(x, y) != plain.pixel(x, y)) ++covered;
            EXPECT_EQ(covered, 0) << "the ring crosses the title, which spans x " << ink.left() << " to "
                                  << ink.right() << " of " << plain.width();
        }
    }
}

// A click gives a button the focus but marks nothing; a key pressed then does.
TEST(NembitFocusRing, AClickDrawsNoRingUntilAKeyIsPressed) {
    test::qtTestApp();
    NembitFocusRing::install();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* button = new NembitButton("Save", {NembitButtonStyle::Kind::quiet, true}, &window);
    auto* other = new NembitButton("Other", {NembitButtonStyle::Kind::quiet, true}, &window);
    column->addWidget(button);
    column->addWidget(other);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Gives the focus to the second button first, so the reference picture shows the first one
    // without it.
    other->setFocus(Qt::OtherFocusReason);
    const QImage unfocused = button->grab().toImage();

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->hasFocus());
    // The press eases back; once it has, the button looks as it did.
    QTRY_VERIFY_WITH_TIMEOUT(button->grab().toImage() == unfocused, 2000);

    // The order counts: Shift is tried while no ring is shown, because the letter key afterwards
    // brings the ring up.
    QTest::keyClick(button, Qt::Key_Shift);
    EXPECT_EQ(button->grab().toImage(), unfocused) << "a modifier alone is no keyboard work";
    // A letter neither presses a button, as Space would, nor moves the focus, so a changed picture
    // comes from the ring.
    QTest::keyClick(button, Qt::Key_A);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_NE(button->grab().toImage(), unfocused) << "working the keyboard shows where the focus is";
}

} // namespace
} // namespace nembit
