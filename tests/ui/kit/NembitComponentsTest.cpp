/*
 * Builds the kit's widgets one by one and checks what a user meets: sizes and geometry, colours,
 * drawn pixels, clicks and keys, and the names a screen reader gets. Most tests follow the same
 * path: construct, resize and show so that the layout places the parts, act on the widget through
 * its own buttons or fields, then read the result back through its accessors. Where layout work is
 * queued, events are processed before anything is measured. Time in the copy button test comes
 * from a fake clock, so no test waits for a confirmation to expire.
 */
#include "base/Clock.h"
#include "support/QtTestApp.h"
#include "support/WidgetFit.h"
#include "ui/kit/Haptics.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitChatComposer.h"
#include "ui/kit/NembitChatContextStrip.h"
#include "ui/kit/NembitChatSuggestions.h"
#include "ui/kit/NembitChatTurn.h"
#include "ui/kit/NembitChevron.h"
#include "ui/kit/NembitCopyButton.h"
#include "ui/kit/NembitInitialsTile.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRecLight.h"
#include "ui/kit/NembitRecordControl.h"
#include "ui/kit/NembitRow.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitToastView.h"
#include "ui/kit/NembitUnderlineTabs.h"
#include "ui/kit/NembitWordmark.h"
#include "ui/kit/NoteText.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <QStyle>
#include <QStyleOption>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// `SetUp` runs before each test body, and Qt needs an application object before any widget or
// pixmap is made. A test here that used plain `TEST` would depend on another having created it.
class NembitComponentsTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtTestApp(); }
};

TEST_F(NembitComponentsTest, SymbolTableDrawsKnownNamesOnly) {
    // Every name the kit and the screens pass in.
    for (const char* name : {"record.circle.fill", "waveform", "checkmark.circle.fill", "exclamationmark.triangle",
                             "exclamationmark.triangle.fill", "xmark", "magnifyingglass", "chevron.right",
                             "doc.on.doc", "checkmark", "arrow.up", "arrow.clockwise", "arrow.down.doc",
                             "square.and.arrow.down", "lock.shield", "mic", "mic.slash"}) {
        const QImage image = NembitSymbol::pixmap(name, Qt::red, 24).toImage();
        ASSERT_FALSE(image.isNull()) << name;
        // A pixmap can be non-null and still fully transparent, so the scan looks for one pixel
        // with some alpha. Both loop conditions read `drawn`, so it stops at the first hit.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << name;
    }
    EXPECT_TRUE(NembitSymbol::pixmap("no.such.symbol", Qt::red, 24).isNull());
    // Nothing is asserted here: the call only has to return on a machine that may have nothing to
    // play it with.
    Haptics::shared().play(Haptics::Style::success);
}

// A symbol's icon is the symbol's pixmaps, drawn when first asked for: at each pixel ratio the same image,
// at most its own size, disabled as the style makes a disabled pixmap, and nothing for an unknown name.
TEST_F(NembitComponentsTest, ASymbolsIconShowsTheSymbolAtEveryPixelRatioAndState) {
    const QIcon icon = NembitSymbol::icon("waveform", Qt::red, 22);
    ASSERT_FALSE(icon.isNull());
    // Asked for 64 by 64 the icon stays at its own 22 by 22, as it does not scale up. Asked for 16
    // by 16 it gives that smaller size.
    EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(22, 22));
    EXPECT_EQ(icon.actualSize(QSize(16, 16)), QSize(16, 16));
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QPixmap shown = icon.pixmap(QSize(22, 22), ratio);
        EXPECT_EQ(shown.devicePixelRatio(), ratio);
        // Both images are converted to one pixel format first, since two images with the same
        // picture in different formats do not compare equal.
        EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  NembitSymbol::pixmap("waveform", Qt::red, 22, ratio).toImage().convertToFormat(
                      QImage::Format_ARGB32_Premultiplied));
    }
    // The expected disabled image is produced by the current style from the normal pixmap, not
    // written down as fixed colours, so the check holds whichever style the application runs with.
    QStyleOption option;
    const QPixmap normal = NembitSymbol::pixmap("waveform", Qt::red, 22);
    EXPECT_EQ(icon.pixmap(QSize(22, 22), 1.0, QIcon::Disabled).toImage(),
              QApplication::style()->generatedIconPixmap(QIcon::Disabled, normal, &option).toImage());
    EXPECT_TRUE(NembitSymbol::icon("no.such.symbol", Qt::red, 22).isNull());
}

TEST_F(NembitComponentsTest, ButtonOpacityAndSizes) {
    struct Case {
        bool enabled, pressed;
        double opacity;
    };
    // The disabled state outranks the pressed one: a disabled button has 0.45 whether or not it is
    // held down, and 0.82 applies only to an enabled one.
    for (const Case& c : {Case{true, false, 1.0}, Case{true, true, 0.82}, Case{false, false, 0.45},
                          Case{false, true, 0.45}})
        EXPECT_DOUBLE_EQ(NembitButtonStyle::opacity(c.enabled, c.pressed), c.opacity);

    using K = NembitButtonStyle::Kind;
    // The second member of the style picks the compact form. Both buttons carry the same word, so
    // the text cancels out of the width difference and only the padding is left: 2 × 16 − 2 × 12 =
    // 8.
    NembitButton regular("Save", {K::primary, false});
    NembitButton compact("Save", {K::quiet, true});
    EXPECT_EQ(regular.sizeHint().height(), 44);
    EXPECT_EQ(compact.sizeHint().height(), 32);
    EXPECT_EQ(regular.sizeHint().width() - compact.sizeHint().width(), 8) << "16 against 12 on each side";

    // Disabling switches at once, pressing eases towards 0.82 and back.
    regular.setEnabled(false);
    EXPECT_DOUBLE_EQ(regular.currentOpacity(), 1.0);
    int clicks = 0;
    QObject::connect(&regular, &QAbstractButton::clicked, [&] { ++clicks; });
    // `QTest::mouseClick` aims at the middle of the widget, so the button gets its proper size
    // before it is pressed.
    regular.resize(regular.sizeHint());
    QTest::mouseClick(&regular, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
}

TEST_F(NembitComponentsTest, RecordControlGeometry) {
    // The geometry scales with the diameter. At 100 the disc starts at 7 and is 86 wide, which
    // leaves 7 on the far side as well, and the stop square is 30 wide around the centre, from 35
    // to 65.
    for (double diameter : {20.0, 64.0, 100.0}) {
        const QRectF frame(0, 0, diameter, diameter);
        const QRectF disc = NembitRecordControl::discRect(frame);
        EXPECT_NEAR(disc.left(), 0.07 * diameter, 1e-9);
        EXPECT_NEAR(disc.width(), 0.86 * diameter, 1e-9);
        const QRectF stop = NembitRecordControl::stopRect(frame);
        EXPECT_NEAR(stop.width(), 0.3 * diameter, 1e-9);
        EXPECT_EQ(stop.center(), frame.center());
    }
    NembitRecordControl control(false, 64);
    control.setRecording(true);
    EXPECT_TRUE(control.isRecording());
    // Switching to recording changes what is drawn but not the size, so the controls around it do
    // not move.
    EXPECT_EQ(control.size(), QSize(64, 64));
}

TEST_F(NembitComponentsTest, RuleInsetAndInitialsStyle) {
    EXPECT_EQ(NembitRule(0).lineRect(200), QRectF(0, 0, 200, 1));
    // The inset is taken from the left only: the line starts at 16 and runs to the right edge, 200
    // − 16 = 184.
    EXPECT_EQ(NembitRule(16).lineRect(200), QRectF(16, 0, 184, 1));
    // The type size steps up between 28 and 29. Addresses are compared, so `specFor` must return
    // the shared spec itself and not an equal copy.
    EXPECT_EQ(&NembitInitialsTile::specFor(28), &NembitTypeSpec::footnote);
    EXPECT_EQ(&NembitInitialsTile::specFor(29), &NembitTypeSpec::label);
    NembitInitialsTile tile("AB", true, 32);
    EXPECT_EQ(tile.size(), QSize(32, 32));
    EXPECT_EQ(tile.text()->colour(), QColor(NembitTheme::onInk()));
    // The letters must be recoloured when the state changes after construction, as an active tile
    // draws them in the colour meant for an ink background.
    tile.setActive(false);
    EXPECT_EQ(tile.text()->colour(), QColor(NembitTheme::ink()));
}

TEST_F(NembitComponentsTest, NoticeTagAndRowArrangeTheirParts) {
    NembitNotice plain("A hint", NembitNotice::Tone::neutral);
    // The parts have no useful positions until the layout has run, so each widget here is sized
    // and shown before its geometry is read.
    plain.resize(300, 40);
    plain.show();
    EXPECT_EQ(plain.symbolView(), nullptr);
    EXPECT_EQ(plain.textView()->geometry().left(), 12);
    EXPECT_EQ(plain.textView()->colour(), QColor(NembitTheme::inkSecondary()));

    NembitNotice warn(QString("A long warning ").repeated(20), NembitNotice::Tone::warn,
                      QStringLiteral("exclamationmark.triangle"));
    // `heightForWidth` is negative for a widget whose height does not depend on its width, so 200
    // stands in for that case.
    warn.resize(240, warn.heightForWidth(240) > 0 ? warn.heightForWidth(240) : 200);
    warn.show();
    EXPECT_GT(warn.sizeHint().height(), 60) << "a long notice wraps onto several lines";

    NembitTag both("Design", QStringLiteral("checkmark"), false, QColor(Qt::blue));
    both.resize(both.sizeHint());
    both.show();
    // The parts run from left to right as swatch, symbol, text. The order is compared rather than
    // exact positions, which depend on the font.
    EXPECT_LT(both.swatchView()->geometry().left(), both.symbolView()->geometry().left());
    EXPECT_LT(both.symbolView()->geometry().left(), both.textView()->geometry().left());
    EXPECT_GE(both.height(), 28);
    both.setSelected(true);
    EXPECT_EQ(both.textView()->colour(), QColor(NembitTheme::onInk()));
    NembitTag bare("Design");
    EXPECT_EQ(bare.swatchView(), nullptr);
    EXPECT_EQ(bare.symbolView(), nullptr);

    NembitRow titleOnly("Microphone");
    EXPECT_GE(titleOnly.minimumHeight(), 44);
    titleOnly.resize(300, 44);
    titleOnly.show();
    EXPECT_EQ(titleOnly.titleView()->geometry().left(), 0) << "no empty symbol column";
    NembitRow full(QString("A very long title ").repeated(8), QStringLiteral("Subtitle"),
                   QStringLiteral("waveform"), QStringLiteral("Built-in"));
    // The eightfold title cannot fit beside the value in 320 pixels, so the row has to choose: the
    // value keeps its single line and the title gives way.
    full.resize(320, full.heightForWidth(320) > 0 ? full.heightForWidth(320) : 120);
    full.show();
    QApplication::processEvents();
    EXPECT_TRUE(full.valueView()->isSingleLine());
    // `QRect::right()` is the last column inside the rectangle, not the one after it, so a
    // difference of 8 means 7 free pixels between title and value.
    EXPECT_GE(full.valueView()->geometry().left() - full.titleView()->geometry().right(), 8);
}

TEST_F(NembitComponentsTest, ToastShowsDismissOnlyWithAnAction) {
    // The dismiss button depends on a callback being passed, so with none the accessor returns
    // null and callers must check it.
    NembitToastView success(Toast{"Saved", Toast::Kind::success});
    EXPECT_EQ(success.dismissButton(), nullptr);
    EXPECT_EQ(success.messageView()->plainText(), "Saved");
    EXPECT_EQ(success.accessibleName(), "Saved");
    // The prefix comes from the toast's kind, not from its text, so it is there even when the
    // message is empty.
    EXPECT_EQ(NembitToastView(Toast{"", Toast::Kind::failure}).accessibleName(), "Failed. ");

    int dismissed = 0;
    NembitToastView failure(Toast{"Could not send", Toast::Kind::failure}, [&] { ++dismissed; });
    EXPECT_EQ(failure.accessibleName(), "Failed. Could not send");
    EXPECT_EQ(failure.messageView()->plainText(), "Could not send") << "the prefix is never shown";
    ASSERT_NE(failure.dismissButton(), nullptr);
    EXPECT_EQ(failure.dismissButton()->accessibleName(), "Dismiss");
    failure.dismissButton()->click();
    EXPECT_EQ(dismissed, 1);

    // A warning is no failure: it is read as a warning, and stays as a failure does.
    const Toast warning{"Imported standup. The notes were not sent to Teams.", Toast::Kind::warning};
    EXPECT_EQ(NembitToastView(warning).accessibleName(), "Warning. Imported standup. The notes were not sent to Teams.");
    // No delay at all is what keeps the warning on screen; a toast that left by itself would have
    // one.
    EXPECT_FALSE(warning.autoDismissDelay());
}

// Every name and text the accessible tree under `root` reads, element by element.
void collectReadTexts(QAccessibleInterface* root, QStringList& out) {
    // `child(i)` may return null, so the recursion checks here once instead of before each call.
    if (!root) return;
    // Empty texts are skipped but repeats are kept. A message read by two elements therefore
    // appears twice in the list, which is what the caller counts.
    for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
        if (const QString text = root->text(t); !text.isEmpty()) out << text;
    for (int i = 0; i < root->childCount(); ++i) collectReadTexts(root->child(i), out);
}

// The toast is one element: its message read once, after "Failed. " for a failure, its symbol not read apart,
// and Dismiss its action.
TEST_F(NembitComponentsTest, AToastIsOneAccessibleElementWithDismissAsItsAction) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* slot = new NembitToastSlot(QMargins(), QWIDGETSIZE_MAX);
    column->addWidget(slot);
    window.resize(480, 200);
    window.show();
    slot->setToast(Toast{"Could not send the notes.", Toast::Kind::failure});
    // The slot is given its toast after the window is shown, so pending events are run before the
    // view and its accessible element are looked at.
    QApplication::processEvents();
    QAccessibleInterface* toast = QAccessible::queryAccessibleInterface(slot->view());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->role(), QAccessible::Notification);
    EXPECT_EQ(toast->text(QAccessible::Name), "Failed. Could not send the notes.");
    EXPECT_EQ(toast->childCount(), 0) << "its parts are not read apart";
    QStringList read;
    collectReadTexts(QAccessible::queryAccessibleInterface(&window), read);
    // `filter` matches part of a string, so the one hit is the toast's own name with its prefix. A
    // second hit would mean the message label is read apart as well.
    EXPECT_EQ(read.filter(QStringLiteral("Could not send the notes.")).size(), 1) << read.join(" | ").toStdString();
    // `contains` on a string list matches whole entries only, so this rules out a separate element
    // named "Dismiss" while the action below may still carry that word.
    EXPECT_FALSE(read.contains(QStringLiteral("Dismiss"))) << read.join(" | ").toStdString();
    ASSERT_NE(toast->actionInterface(), nullptr);
    ASSERT_EQ(toast->actionInterface()->actionNames(), QStringList{"Dismiss"});
    // Dismissing empties the slot, so the interface held in `toast` is not used after this; the
    // outcome is read from the slot.
    toast->actionInterface()->doAction("Dismiss");
    QApplication::processEvents();
    EXPECT_FALSE(slot->toast().has_value());
    EXPECT_FALSE(slot->isVisible());

    // A success reads its message alone and, with nothing to dismiss in its view, has no action.
    NembitToastView success(Toast{"Saved", Toast::Kind::success});
    QAccessibleInterface* saved = QAccessible::queryAccessibleInterface(&success);
    EXPECT_EQ(saved->text(QAccessible::Name), "Saved");
    EXPECT_TRUE(saved->actionInterface()->actionNames().isEmpty());
}

// A long failure (several stages' problems joined) shows whole: the banner
// grows with its lines and nothing in it scrolls or is cut.
TEST_F(NembitComponentsTest, ALongToastShowsAllOfItsLines) {
    QWidget screen;
    auto* column = new QVBoxLayout(&screen);
    column->setContentsMargins(0, 0, 0, 0);
    auto* notes = new QWidget;
    // The expanding area above takes the spare height but may shrink to 50, so the growing banner
    // has room to claim within the 520 of the window.
    notes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    notes->setMinimumHeight(50);
    column->addWidget(notes, 1);
    auto* slot = new NembitToastSlot(QMargins(32, 0, 32, 16), 560);
    column->addWidget(slot);
    screen.resize(620, 520);
    screen.show();
    const std::string sentence = "Who said what is not marked: the transcript came from the built-in recogniser. ";
    std::string message = "Notes written. ";
    for (int i = 0; i < 6; ++i) message += sentence;
    // The file name is joined by underscores and offers no space to wrap at, so it can only fit if
    // the text may break inside a word.
    message += "Not imported: the_quarterly_planning_meeting_recorded_on_the_card_before_lunch.wav";
    slot->setToast(Toast{message, Toast::Kind::failure});
    QApplication::processEvents();
    ASSERT_NE(slot->view(), nullptr);
    NembitText* text = slot->view()->messageView();
    EXPECT_EQ(text->plainText().toStdString(), message);
    const NembitTypeSpec& spec = text->spec();
    // Leading times size is the height of one line, so this asks for more than six of them. It
    // makes sure the message really wraps before the checks that nothing is cut.
    EXPECT_GT(text->height(), int(6 * spec.leading * spec.size)) << "more than a few lines";
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "every line has its room";
    // `clipping` reports what is cut as text, so an empty string means that everything fits and a
    // failure prints the reason.
    EXPECT_EQ(test::clipping(*text), "");
    for (QScrollBar* bar : slot->findChildren<QScrollBar*>()) EXPECT_FALSE(bar->isVisible()) << "nothing scrolls";
    EXPECT_LE(text->width(), 560) << "a long file name breaks rather than widening the banner";

    // A short one takes one line.
    slot->setToast(Toast{"Could not send.", Toast::Kind::failure});
    QApplication::processEvents();
    // The message view is fetched again because a new toast may come with a new view, and the
    // earlier pointer would then dangle.
    text = slot->view()->messageView();
    EXPECT_GE(text->height(), text->fontMetrics().height());
    EXPECT_LT(text->height(), 2 * text->fontMetrics().height());
}

// Text limited to two lines wraps into two at most, the second cut short with an ellipsis, as tall as the
// lines it shows; a screen reader still reads all of it.
TEST_F(NembitComponentsTest, TextLimitedToTwoLinesShowsTwoAndEndsTheSecondShort) {
    const QString name = QStringLiteral("NORTHERN HARBOUR MARITIME TRADE AND INLAND FREIGHT COUNCIL OF THE EASTERN ISLANDS");
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* text = new NembitText(name, NembitTypeSpec::title, NembitTheme::ink());
    text->setWordWrap(true);
    text->setMaximumLines(2);
    column->addWidget(text);
    column->addStretch(1);
    window.resize(360, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    // The expected height is counted in lines of the type's own leading: at least two of them, and
    // less than three.
    const double line = NembitTypeSpec::title.leading * NembitTypeSpec::title.size;
    EXPECT_GE(text->height(), int(2 * line));
    EXPECT_LT(text->height(), int(3 * line)) << "two lines' height";
    const QImage shown = text->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The lines are counted in the grabbed picture, not derived from the height, so a half-visible
    // third line would show up even if the height were right.
    const int bands = test::linesShown(shown);
    EXPECT_EQ(bands, 2);
    // The ellipsis exists only in the drawing. The accessible name must still be the full string,
    // or a screen reader would stop where the second line does.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name), name);

    // Short enough for one line, it takes one.
    text->setPlainText(QStringLiteral("ACME"));
    QApplication::processEvents();
    EXPECT_LT(text->height(), int(2 * line));
}

// From the keyboard, "Clear search" empties the field and hands the keyboard back to it, not past it.
TEST_F(NembitComponentsTest, ClearSearchFromTheKeyboardGivesTheKeyboardBackToTheField) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* search = new NembitSearchField("Search recordings", {}, &window);
    column->addWidget(search);
    // This second field is the trap: it is the next place in the tab order, where the keyboard
    // could land once the clear button hides itself on empty text.
    column->addWidget(new QLineEdit(&window));
    window.show();
    QApplication::setActiveWindow(&window);
    // Qt gives keyboard focus only within the active window, so without this wait `focusWidget()`
    // could be null and the last check would say nothing about the field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    search->field()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(search->field(), "roof");
    search->clearButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(search->clearButton(), Qt::Key_Space);
    EXPECT_EQ(search->text(), "");
    EXPECT_EQ(QApplication::focusWidget(), search->field());
}

// The keyboard stops on an answer to read or select it, and a screen reader names it there.
TEST_F(NembitComponentsTest, AnAnswerWhereTheKeyboardStopsIsNamed) {
    NembitChatTurn answer(QStringLiteral("The **roof** is due in May."), false);
    QTextBrowser* prose = answer.prose();
    ASSERT_NE(prose, nullptr);
    EXPECT_TRUE(prose->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(prose);
    EXPECT_EQ(reader->text(QAccessible::Name), "Answer");
    ASSERT_NE(reader->textInterface(), nullptr);
    int start = 0;
    int end = 0;
    // Offsets count the drawn text, without the asterisks. In "The roof is due in May." the word
    // "roof" covers 4 to 7, so offset 5 falls inside it.
    EXPECT_EQ(reader->textInterface()->textAtOffset(5, QAccessible::WordBoundary, &start, &end), "roof");
}

TEST_F(NembitComponentsTest, SearchFieldClearButtonFollowsTheText) {
    NembitSearchField search("Search recordings");
    search.show();
    QSignalSpy changes(&search, &NembitSearchField::textChanged);
    // `isHidden()` reports whether the button itself was hidden, whatever the state of its window,
    // so it tells the field's own decision.
    EXPECT_TRUE(search.clearButton()->isHidden());
    QTest::keyClicks(search.field(), "a");
    EXPECT_FALSE(search.clearButton()->isHidden());
    EXPECT_EQ(search.clearButton()->accessibleName(), "Clear search");
    search.clearButton()->click();
    EXPECT_EQ(search.text(), "");
    EXPECT_TRUE(search.clearButton()->isHidden());
    search.setText("from outside");
    EXPECT_FALSE(search.clearButton()->isHidden());
    // The three changes are the typed "a", the clearing, and the text set from code. Setting the
    // text from outside therefore signals just as typing does, and a listener that writes back
    // must expect that.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_GE(search.minimumHeight(), 44);
}

TEST_F(NembitComponentsTest, UnderlineTabsFollowTheSelection) {
    // The ids start at 1 while the buttons are indexed from 0, so an id cannot be mistaken for a
    // position: clicking `buttons[1]` must give 2.
    NembitUnderlineTabs tabs({{1, "Notes"}, {2, "Transcript"}, {3, "A much longer tab title"}}, 1);
    tabs.resize(500, 44);
    tabs.show();
    QSignalSpy changes(&tabs, &NembitUnderlineTabs::selectionChanged);
    const auto buttons = tabs.tabButtons();
    EXPECT_TRUE(buttons[0]->isChecked());
    buttons[1]->click();
    EXPECT_EQ(tabs.selection(), 2);
    EXPECT_TRUE(buttons[1]->isChecked());
    EXPECT_FALSE(buttons[0]->isChecked());
    buttons[1]->click();
    EXPECT_EQ(changes.count(), 1) << "a second click on the same tab changes nothing";
    EXPECT_GT(buttons[2]->width(), buttons[0]->width()) << "long titles widen their tab";
    // An id that belongs to no tab is accepted and leaves every tab unchecked; it does not fall
    // back to the first or keep the last one.
    tabs.setSelection(99);
    for (auto* button : buttons) EXPECT_FALSE(button->isChecked());

    // With no tabs the bar still keeps its height, so the content under it does not jump when tabs
    // arrive.
    NembitUnderlineTabs empty({}, {});
    EXPECT_GE(empty.minimumHeight(), 44);
}

TEST_F(NembitComponentsTest, CopyButtonConfirmsForTwoSecondsAfterTheLastPress) {
    FakeClock clock;
    int copies = 0;
    NembitCopyButton button("the text", "Copy transcript", "Transcript copied", true, [&] { ++copies; }, clock);
    button.resize(button.sizeHint());
    // Measured before the first press, so that it can be compared with the width while "Copied" is
    // shown. A button that shrank to the shorter word would shift its neighbours.
    const int idleWidth = button.sizeHint().width();
    EXPECT_EQ(button.text(), "Copy transcript");

    for (int press = 0; press < 3; ++press) {
        // The clipboard is overwritten before each press, so a press that only renewed the
        // confirmation without copying again would be caught.
        QGuiApplication::clipboard()->setText("something else");
        button.click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "the text");
        EXPECT_TRUE(button.copied());
        EXPECT_EQ(button.text(), "Copied");
        EXPECT_EQ(button.accessibleName(), "Copied");
        clock.advance(Clock::Duration(1.0));
    }
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(button.lastAnnouncement(), "Transcript copied");
    EXPECT_EQ(button.sizeHint().width(), idleWidth) << "the width is the same in both states";
    // The presses fall at 0, 1 and 2 s, and the loop leaves the clock at 3 s. The third press
    // holds the confirmation until 4 s, so it is still there at 3.9 s and gone at 4.1 s. Had the
    // first press's timer been left running, it would have ended at 2 s.
    clock.advance(Clock::Duration(0.9));
    EXPECT_TRUE(button.copied()) << "still within 2 s of the third press";
    clock.advance(Clock::Duration(0.2));
    EXPECT_FALSE(button.copied());
    EXPECT_EQ(button.text(), "Copy transcript");

    // An empty text is copied like any other, which replaces the old clipboard content with
    // nothing. The callback is empty too, so the button must check it before calling.
    NembitCopyButton empty("", "Copy", "Copied", false, {}, clock);
    QGuiApplication::clipboard()->setText("old");
    empty.click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    EXPECT_TRUE(empty.copied());
    EXPECT_EQ(empty.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST_F(NembitComponentsTest, WordmarkHasTheDesignAspect) {
    NembitWordmark mark(30);
    EXPECT_EQ(mark.height(), 30);
    // The size is computed in fractions: 30 × 306 / 93 is about 98.71 wide. Rounding it to whole
    // pixels would break the tolerance here.
    EXPECT_NEAR(NembitWordmark::sizeFor(30).width(), 30 * 306.0 / 93.0, 1e-9);
    EXPECT_EQ(mark.accessibleName(), "nembit");
}

TEST_F(NembitComponentsTest, ChatComposerSendsOnlyWhenAllowed) {
    int sends = 0;
    NembitChatComposer composer("Ask about this meeting", "", false, [&] { ++sends; });
    composer.resize(500, 80);
    composer.show();
    QTest::keyClicks(composer.field(), "hello");
    EXPECT_EQ(composer.text(), "hello") << "the field takes typing while sending is off";
    // The click arrives while sending is off and must not reach the callback, although the field
    // already holds text. Only `setCanSend(true)` opens the way.
    composer.sendButton()->click();
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(composer.sendButton()->accessibleName(), "Send");
    composer.setCanSend(true);
    composer.sendButton()->click();
    EXPECT_EQ(sends, 1);

    const int oneLine = composer.field()->height();
    // Six lines come first and exactly four second. Equal heights show that the field stops
    // growing at four lines, and the comparison needs no fixed pixel height, which would vary with
    // the font.
    composer.setText("1\n2\n3\n4\n5\n6");
    QApplication::processEvents();
    const int fourLines = composer.field()->height();
    EXPECT_GT(fourLines, oneLine);
    composer.setText("1\n2\n3\n4");
    QApplication::processEvents();
    EXPECT_EQ(composer.field()->height(), fourLines) << "five or more lines show as four that scroll";
}

TEST_F(NembitComponentsTest, ChatSuggestionsAndTurns) {
    QStringList picked;
    NembitChatSuggestions suggestions({"What was decided?", "Who owns the to-dos?"}, false,
                                      [&](const QString& s) { picked << s; });
    suggestions.buttons()[1]->click();
    EXPECT_EQ(picked, QStringList{"Who owns the to-dos?"});
    NembitChatSuggestions disabled({"What was decided?"}, true, [&](const QString& s) { picked << s; });
    // The click on a disabled suggestion must leave `picked` as it was, with the one entry from
    // the first list.
    disabled.buttons()[0]->click();
    EXPECT_EQ(picked.size(), 1);
    // With no suggestions and no callback the view still builds and keeps its 8 pixels above and
    // below.
    NembitChatSuggestions none({}, false, {});
    EXPECT_EQ(none.layout()->contentsMargins(), QMargins(0, 8, 0, 8));

    NembitChatTurn user("Summarise *this*", true, new QLabel("footer"));
    EXPECT_EQ(user.footer(), nullptr) << "a user turn never shows its footer";
    EXPECT_EQ(user.bubbleText()->plainText(), "Summarise this") << "the question's inline Markdown is drawn";
    // The bubble holds rich text, so the raw string is searched for the italic tag, while the
    // plain text above shows that the asterisks are gone.
    EXPECT_NE(user.bubbleText()->text().indexOf("<i>this</i>"), -1);

    auto* footer = new QLabel("sources");
    NembitChatTurn assistant("Plain and **strong**", false, footer);
    EXPECT_EQ(assistant.footer(), footer);
    EXPECT_EQ(assistant.prose()->toPlainText(), "Plain and strong");
    EXPECT_TRUE(assistant.prose()->isReadOnly()) << "selectable, not editable";

    NembitChatContextStrip strip(QString("Context is long. ").repeated(30), NembitNotice::Tone::warn);
    // Sized at 300 wide so that the thirty repeats must wrap; 200 is used when no height is
    // reported for that width.
    strip.resize(300, strip.heightForWidth(300) > 0 ? strip.heightForWidth(300) : 200);
    EXPECT_GT(strip.sizeHint().height(), 60);
}

TEST_F(NembitComponentsTest, SectionLabelsAreHeadingsAndMarksAreNotRead) {
    NembitSectionLabel label("Recording");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Heading);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Recording");
    EXPECT_EQ(label.textView()->plainText(), "Recording") << "shown as written, not in capitals";

    NembitChevron chevron;
    NembitRecLight light(8);
    NembitStatusMark mark(NembitTheme::affirm());
    NembitInitialsTile tile("AB", false, 28);
    // The list's element type is spelled out because the four pointers have different types and
    // the compiler could not deduce a common one.
    for (QWidget* decorative : std::initializer_list<QWidget*>{&chevron, &light, &mark, &tile}) {
        QAccessibleInterface* hidden = QAccessible::queryAccessibleInterface(decorative);
        ASSERT_NE(hidden, nullptr);
        EXPECT_TRUE(hidden->state().invisible) << decorative->metaObject()->className();
    }
}

TEST_F(NembitComponentsTest, CardDrawsItsBorderOnlyWhenAsked) {
    NembitCard bordered(new QLabel("content"), 16, true);
    NembitCard plain(new QLabel("content"), 16, false);
    // Both cards get the same size, so one pixel position means the same spot in both pictures.
    for (NembitCard* card : {&bordered, &plain}) card->resize(200, 80);
    const QImage withBorder = bordered.grab().toImage();
    const QImage without = plain.grab().toImage();
    // The middle of the left edge, clear of the rounded corners.
    const int y = withBorder.height() / 2;
    EXPECT_NE(withBorder.pixelColor(0, y), without.pixelColor(0, y)) << "the border line is drawn";
    // Column 0 is where the border would be and column 4 lies inside the card. Equal colours show
    // that the plain card has no line at its edge, not merely a fainter one.
    EXPECT_EQ(without.pixelColor(0, y), without.pixelColor(4, y)) << "without a border the edge is the surface";
}

} // namespace
} // namespace nembit
