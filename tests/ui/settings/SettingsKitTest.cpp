/*
 * Builds the parts of the settings pages on their own, outside the settings window, and measures
 * them once laid out: rows, sections, button lines, sheets, pages, confirmations, pickers and text
 * fields. Most tests follow one path: put the part in a host or show it alone, give it a size, let
 * Qt handle its events, then read geometry, text or pixels. The events have to run before the
 * reading, since layouts settle in them. The appearance is the application's palette, shared by
 * all tests, so a test that changes it ends on the light one.
 */
#include "support/QtTestApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/settings/SettingsButtons.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsFields.h"
#include "ui/settings/SettingsNote.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsSheet.h"
#include "SettingsShots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace nembit {
namespace {

// Long enough to need several lines at the widths used here, which is what the tests of wrapping
// and growing rely on.
const QString kLong = QStringLiteral(
    "Audio files that came to this computer more than 30 days ago are deleted from it, once they are transcribed. "
    "Transcripts, notes and to-dos are kept. A copy in your archive stays there.");

class SettingsKitTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
};

TEST_F(SettingsKitTest, RowsAreFortyFourHighAndGrowWithTheirSubtitle) {
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* plain = new SettingsRow("Consent reminder", std::nullopt, new QCheckBox);
    auto* withSubtitle = new SettingsRow("Consent reminder", QStringLiteral("Reminds you."), new QCheckBox);
    auto* wrapping = new SettingsRow("Delete audio files", kLong, new QCheckBox);
    for (auto* row : {plain, withSubtitle, wrapping}) column->addWidget(row);
    // The stretch takes the height left over in the host, so that the rows keep the height they
    // ask for instead of sharing the 600 pixels.
    column->addStretch(1);
    // Narrow on purpose: at 360 pixels the long subtitle has to wrap.
    host.resize(360, 600);
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(plain->height(), 44);
    EXPECT_GT(withSubtitle->height(), 44);
    EXPECT_EQ(withSubtitle->layout()->contentsMargins().top(), 8);
    // A long subtitle wraps onto further lines instead of being cut off.
    EXPECT_GT(wrapping->subtitleView()->height(), 2 * wrapping->titleView()->height());
    EXPECT_EQ(wrapping->subtitleView()->plainText(), kLong);
    // The title names the control for screen readers.
    EXPECT_EQ(plain->control()->accessibleName(), "Consent reminder");
}

TEST_F(SettingsKitTest, ASectionShowsOnlyWhatItIsGiven) {
    SettingsSection bare("Recording");
    EXPECT_EQ(bare.footerView(), nullptr);
    EXPECT_EQ(bare.accessory(), nullptr);
    // Nothing under the card: the section ends where its card does.
    bare.add(new SettingsRow("Microphone"));
    bare.resize(400, bare.sizeHint().height());
    bare.show();
    QApplication::processEvents();
    // The card's geometry is in the section's coordinates, so equal bottoms mean that no empty
    // footer or spacing is left below it.
    EXPECT_EQ(bare.card()->geometry().bottom(), bare.rect().bottom());

    auto* count = new QLabel("3 active");
    SettingsSection full("Word dictionary", kLong, count);
    full.add(new SettingsNote(kLong, NembitTheme::inkSecondary()));
    // heightForWidth is negative when a layout's height does not depend on its width; 400 stands
    // in then, so the section still gets a usable height.
    full.resize(300, full.heightForWidth(300) > 0 ? full.heightForWidth(300) : 400);
    full.show();
    QApplication::processEvents();
    ASSERT_TRUE(full.footerView());
    EXPECT_TRUE(full.footerView()->wordWrap());
    EXPECT_GT(full.footerView()->geometry().top(), full.card()->geometry().bottom());
    EXPECT_GT(count->geometry().left(), full.label()->geometry().right());
}

TEST_F(SettingsKitTest, ButtonsStayAtTheLeadingEdgeAndSheetsKeepTheirWidth) {
    SettingsButtons buttons;
    auto* first = new NembitButton("Import file…", {NembitButtonStyle::Kind::quiet, true});
    buttons.add(first);
    buttons.add(new NembitButton("Paste text…", {NembitButtonStyle::Kind::quiet, true}));
    buttons.resize(700, buttons.sizeHint().height());
    buttons.show();
    QApplication::processEvents();
    // The line is far wider than its two buttons. The first stays at the 16 pixel inset, so the
    // spare room goes after the buttons and does not spread or centre them.
    EXPECT_EQ(first->x(), 16);

    SettingsSheet sheet("ChatGPT memory", kLong + kLong, 560);
    // One unbroken run of 400 letters in a label that does not wrap asks for far more than 560
    // pixels, so the width checked below is held by the sheet and does not just happen to fit.
    auto* body = new QLabel(QString(400, QLatin1Char('w')));
    sheet.add(body);
    auto line = sheet.addButtonLine("Save");
    sheet.show();
    QApplication::processEvents();
    EXPECT_EQ(sheet.width(), 560);
    EXPECT_TRUE(sheet.subtitleView()->wordWrap());
    // Escape cancels; Return presses the confirming button only while it is enabled.
    int saved = 0;
    QObject::connect(line.confirm, &QAbstractButton::clicked, [&] { ++saved; });
    // Return is tried on the disabled button first: the count has to stay at 0, then reach 1 with
    // the same key once the button is enabled.
    line.confirm->setEnabled(false);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(saved, 0);
    line.confirm->setEnabled(true);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(saved, 1);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    // Rejected is also what a dialog reports before it has been answered, so the check that it is
    // hidden is the one that shows Escape closed it.
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(SettingsKitTest, ALongPageScrollsDownwardOnlyAndFollowsTheAppearance) {
    SettingsPage page;
    // Eight sections with wrapping text are taller than the 500 pixels given below, so there is
    // something to scroll.
    for (int i = 0; i < 8; ++i) {
        auto* section = new SettingsSection(QStringLiteral("Section %1").arg(i), kLong);
        section->add(new SettingsRow("Spoken language", kLong, new QCheckBox));
        page.add(section);
    }
    page.resize(740, 500);
    page.show();
    QApplication::processEvents();
    EXPECT_GT(page.scrollArea()->verticalScrollBar()->maximum(), 0);
    // A maximum of 0 means the content is no wider than the view: long text wraps to the page and
    // does not push it sideways.
    EXPECT_EQ(page.scrollArea()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(page.palette().color(QPalette::Highlight), NembitTheme::ink().current());
    // Dark comes first and light last, so the loop leaves the application in its light appearance.
    for (auto scheme : {NembitColorScheme::dark, NembitColorScheme::light}) {
        test::useScheme(scheme);
        const QImage image = page.grab().toImage();
        // A point near the corner, where the page's background shows and no card. Comparing the
        // names compares red, green and blue and leaves the alpha out.
        EXPECT_EQ(image.pixelColor(4, 4).name(), NembitTheme::paper().in(scheme).name());
    }
    test::saveSettingsShots(page, "settings-kit-page");
}

TEST_F(SettingsKitTest, AConfirmationShowsNamesAsPlainTextAndActsOnlyWhenChosen) {
    QWidget host;
    host.show();
    int removed = 0, kept = 0;
    // The name carries markup. A label left to detect its format could draw it bold and hide the
    // tags, so the user would not see the real name.
    auto* box = SettingsConfirmation::ask(&host, "Remove \u201C<b>Acme</b>\u201D from the dictionary?", "Gone.", "Remove",
                                          [&] { ++removed; }, [&] { ++kept; });
    for (QLabel* label : box->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    box->cancelButton()->click();
    test::settleQt();
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(kept, 1);
    // The callback for keeping is left out here, so a confirmation can be asked with only the
    // action to carry out.
    box = SettingsConfirmation::ask(&host, "Remove?", "Gone.", "Remove", [&] { ++removed; });
    box->actButton()->click();
    test::settleQt();
    EXPECT_EQ(removed, 1);
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

// A picker is as wide as its longest item when the page shows, and after it when a longer one comes.
TEST_F(SettingsKitTest, APickerTakesTheWidthOfItsItemsAsTheyChange) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    QComboBox* picker = settingsFields::sizedPicker(&page);
    picker->addItems({"Short", "A longer choice"});
    column->addWidget(picker, 0, Qt::AlignLeft);
    column->addStretch(1);
    page.resize(600, 200);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QApplication::processEvents();
    const int shown = picker->width();
    // A plain combo box with the same items, never shown, gives the expected width, so no pixel
    // number depends on the font or style of the machine.
    QComboBox measure;
    measure.addItems({"Short", "A longer choice"});
    EXPECT_EQ(shown, measure.sizeHint().width());
    picker->addItem("A choice longer than any before it, by far");
    // The new width may come with a later event, so the test waits for it, up to five seconds,
    // instead of reading it at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->width() > shown; }, 5000)) << "the picker kept its first width";
}

TEST(SettingsFieldTest, AStyledFieldSitsAtTheRowsTrailingEdgeNoWiderThanItsLimitAndKeepsItsOwnFont) {
    // Fonts and widgets need the application object, and this test has no fixture to make it.
    QApplication& qt = test::qtTestApp();
    (void)qt;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    // The limits differ from case to case so that a fixed width could not pass. One field is a
    // password field and one brings its own font.
    const struct {
        int maxWidth;
        bool secure;
        bool ownFont;
    } cases[] = {{300, false, false}, {260, true, false}, {220, false, false}, {340, false, true}};
    for (const auto& c : cases) {
        QWidget host;
        host.resize(700, 100);
        auto* column = new QVBoxLayout(&host);
        // Without margins the row spans the full 700 pixels of the host, which the trailing edge
        // below is worked out from.
        column->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(QStringLiteral("short"));
        // The font is set before the styling, the order in which the styling could replace it.
        if (c.ownFont) edit->setFont(mono);
        if (c.secure) styledSettingsSecureField(edit, c.maxWidth);
        else styledSettingsTextField(edit, c.maxWidth);
        auto* row = new SettingsRow(QStringLiteral("Webhook URL"), std::nullopt, edit);
        column->addWidget(row);
        host.show();
        QApplication::processEvents();
        EXPECT_EQ(edit->width(), c.maxWidth) << "takes the room the row leaves, up to its limit";
        // The field's right edge in the host's coordinates: 700 less the row's inset of 16, so 684
        // for each limit.
        EXPECT_EQ(edit->mapTo(&host, QPoint(edit->width(), 0)).x(), 700 - 16) << "flush with the trailing edge";
        EXPECT_TRUE(edit->alignment() & Qt::AlignRight);
        EXPECT_FALSE(edit->hasFrame());
        // Checked both ways: the secure field hides its text and the plain ones do not.
        EXPECT_EQ(edit->echoMode() == QLineEdit::Password, c.secure);
        if (c.ownFont) EXPECT_EQ(edit->font().family(), mono.family()) << "the caller's font stays";
        else EXPECT_EQ(edit->font().pixelSize(), 15) << "the callout type";
    }
}

} // namespace
} // namespace nembit
