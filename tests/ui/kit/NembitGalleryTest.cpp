/*
 * Builds six pages of kit components, draws each in a light and a dark appearance and saves the
 * pictures as PNG files for a person to look at. Each page function returns a new parentless Page,
 * which the test sizes, shows and grabs. The appearance is switched through the application's
 * palette while a page is open, so the same widgets have to restyle themselves. That palette is
 * shared by the whole process, so the test saves it first and puts it back at the end. The
 * automatic checks are that every picture can be saved and that a pixel near its corner has the
 * theme's paper colour.
 */
#include "ai/AIConnectionStatus.h"
#include "support/QtTestApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitChatComposer.h"
#include "ui/kit/NembitChatContextStrip.h"
#include "ui/kit/NembitChatSuggestions.h"
#include "ui/kit/NembitChatThinking.h"
#include "ui/kit/NembitChatTurn.h"
#include "ui/kit/NembitChevron.h"
#include "ui/kit/NembitConnectionStatusLine.h"
#include "ui/kit/NembitCopyButton.h"
#include "ui/kit/NembitInitialsTile.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitPaper.h"
#include "ui/kit/NembitRecLight.h"
#include "ui/kit/NembitRecordControl.h"
#include "ui/kit/NembitRow.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSheetModifier.h"
#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitTagFlow.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitToastView.h"
#include "ui/kit/NembitUnderlineTabs.h"
#include "ui/kit/NembitWordmark.h"

#include <QDir>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace nembit {
namespace {

// A window-coloured page that holds one group of components.
class Page : public NembitPaper {
public:
    // The margin of 24 also keeps components away from the corner pixel that the test reads.
    Page() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(14);
    }
    // The cast relies on the constructor having set a QVBoxLayout, so a page must keep that kind
    // of layout. Adding a widget also makes the page its parent, which then deletes it.
    void add(QWidget* widget) { static_cast<QVBoxLayout*>(layout())->addWidget(widget); }
    void addRow(std::initializer_list<QWidget*> widgets) {
        // Created without a parent: add() at the end hands the row to the page, and the row's own
        // layout has by then taken in the widgets.
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        for (QWidget* w : widgets) h->addWidget(w, 0, Qt::AlignVCenter);
        // Takes up the spare width at the end, so the widgets stay together on the left.
        h->addStretch(1);
        add(row);
    }
};

using K = NembitButtonStyle::Kind;
using Tone = NembitNotice::Tone;

// Like the other page functions, this hands a new page to the caller, who has to delete it.
Page* buttons() {
    auto* page = new Page;
    page->addRow({new NembitButton("Start recording", {K::primary, false}), new NembitButton("Cancel", {K::quiet, false}),
                  new NembitButton("Delete", {K::destructive, false})});
    // Made ahead of its row because it has to be disabled through a pointer before it goes into
    // the list.
    auto* disabled = new NembitButton("Disabled", {K::primary, true});
    disabled->setEnabled(false);
    page->addRow({new NembitButton("Compact", {K::primary, true}), new NembitButton("Quiet", {K::quiet, true}), disabled});
    // The record control appears with its flag both off and on, so one picture shows the two side
    // by side.
    page->addRow({new NembitRecordControl(false, 64), new NembitRecordControl(true, 64), new NembitRecLight(10),
                  new NembitStatusMark(NembitTheme::affirm()), new NembitStatusMark(NembitTheme::warn())});
    page->addRow({new NembitCopyButton("text", "Copy transcript", "Transcript copied", true)});
    page->add(new NembitCopyButton("text", "Copy notes", "Notes copied", false));
    return page;
}

Page* notices() {
    auto* page = new Page;
    page->add(new NembitNotice("Saved to Notes.", Tone::affirm, QStringLiteral("checkmark.circle.fill")));
    // At a page width of 560 this text needs more than one line, so the page's height depends on
    // its width. The test asks for heightForWidth for that reason.
    page->add(new NembitNotice("The microphone is not allowed. Open system settings to allow it, then try again; "
                               "this sentence is long so that it wraps onto a second line.",
                               Tone::warn, QStringLiteral("exclamationmark.triangle")));
    page->add(new NembitNotice("A neutral hint without a symbol.", Tone::neutral));
    auto* tags = new QWidget;
    // The flow is the layout of the plain widget above, so the tags become that widget's children
    // and the page receives them as one block.
    auto* flow = new NembitTagFlow(8, tags);
    flow->addWidget(new NembitTag("Plain"));
    flow->addWidget(new NembitTag("Selected", std::nullopt, true));
    flow->addWidget(new NembitTag("Client", std::nullopt, false, QColor("#3a7bd5")));
    flow->addWidget(new NembitTag("Done", QStringLiteral("checkmark"), false, QColor("#c0392b")));
    flow->addWidget(new NembitTag("Waveform", QStringLiteral("waveform"), true));
    page->add(tags);
    page->add(new NembitToastView(Toast{"Link copied to the clipboard.", Toast::Kind::success}));
    // Unlike the toast before it, this one is given a callback, an empty one, so the picture
    // covers both ways of building a toast.
    page->add(new NembitToastView(Toast{"Could not reach the service.", Toast::Kind::failure}, [] {}));
    return page;
}

Page* rows() {
    auto* page = new Page;
    page->add(new NembitSectionLabel("Recording"));
    page->add(new NembitRow("Microphone", QStringLiteral("The input used for live recordings"),
                            QStringLiteral("waveform"), QStringLiteral("Built-in"), new NembitChevron));
    page->add(new NembitRule(36));
    page->add(new NembitRow("Only a title"));
    page->add(new NembitRule(0));
    auto* tiles = new QWidget;
    auto* h = new QHBoxLayout(tiles);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new NembitInitialsTile("AB", true, 36));
    h->addWidget(new NembitInitialsTile("CD", false, 36));
    h->addWidget(new NembitInitialsTile("EF", false, 24));
    h->addStretch(1);
    page->add(tiles);
    // The text is created without a parent and passed straight to the card that is to hold it.
    auto* card = new NembitCard(new NembitText("A card on the raised surface.", NembitTypeSpec::body, NembitTheme::ink()),
                                16, true);
    page->add(card);
    // One status line for each of four states, so their marks and labels can be compared on a
    // single page.
    for (const AIConnectionStatus& s : {AIConnectionStatus::connected(12), AIConnectionStatus::failed("x"),
                                        AIConnectionStatus::untested(), AIConnectionStatus::testing()})
        page->add(new NembitConnectionStatusLine(s));
    return page;
}

Page* fields() {
    auto* page = new Page;
    page->add(new NembitSearchField("Search recordings"));
    page->add(new NembitSearchField("Search recordings", "standup"));
    // An ordinary Qt line edit, to show what the modifier makes of a field that is not one of the
    // kit's own.
    auto* edit = new QLineEdit;
    edit->setPlaceholderText("A modified field");
    page->add(new NembitFieldModifier(edit));
    page->add(new NembitUnderlineTabs({{1, "Notes"}, {2, "Transcript"}, {3, "Details"}}, 2));
    page->add(new NembitSheetModifier(new NembitText("A sheet panel", NembitTypeSpec::title2, NembitTheme::ink()), 20));
    page->add(new NembitWordmark(30));
    return page;
}

Page* type() {
    auto* page = new Page;
    // Pairs each sample with a pointer to its style, so the table refers to the theme's own specs
    // and copies none. Most samples are the name of the style, while the monospaced and clock
    // styles show times, whose digits are what matters there.
    const std::pair<const char*, const NembitTypeSpec*> styles[] = {
        {"Display", &NembitTypeSpec::display},  {"Title", &NembitTypeSpec::title},
        {"Title 2", &NembitTypeSpec::title2},   {"Title 3", &NembitTypeSpec::title3},
        {"Reading text in the serif, set with a generous line height so that long answers are easy to follow "
         "across several lines.",
         &NembitTypeSpec::reading},
        {"Body", &NembitTypeSpec::body},        {"Label", &NembitTypeSpec::label},
        {"Callout", &NembitTypeSpec::callout},  {"Footnote strong", &NembitTypeSpec::footnoteStrong},
        {"Footnote", &NembitTypeSpec::footnote}, {"00:42 mono", &NembitTypeSpec::mono},
        {"01:23:45", &NembitTypeSpec::monoLarge}, {"12:34", &NembitTypeSpec::clock}};
    for (const auto& [text, spec] : styles) page->add(new NembitText(text, *spec, NembitTheme::ink()));
    auto* italic = new NembitText("Reading text set in italic, as a quoted script is.", NembitTypeSpec::reading,
                                  NembitTheme::ink());
    italic->setItalic(true);
    page->add(italic);
    // Which face the serif styles are drawn in, so a look at the page tells.
    const QFontInfo serif(NembitTypeModifier(NembitTypeSpec::reading).font());
    // QFontInfo describes the font that was really matched, not the one asked for. On a machine
    // without the wanted serif, this line therefore names the substitute.
    page->add(new NembitText(QStringLiteral("The serif here is ") + serif.family() + QLatin1Char(' ') + serif.styleName(),
                             NembitTypeSpec::footnote, NembitTheme::inkSecondary()));
    return page;
}

Page* chat() {
    auto* page = new Page;
    // Replaces the page's margin of 24 so that the chat parts reach its edges; the spacing of 14
    // stays. The pixel the test reads at (2, 2) can then fall on the context strip, so a strip
    // with another background there would fail the paper check.
    page->layout()->setContentsMargins(0, 0, 0, 0);
    page->add(new NembitChatContextStrip("Answers draw on 3 recordings from this client.", Tone::neutral,
                                         QStringLiteral("checkmark.circle.fill")));
    page->add(new NembitChatTurn("What did we decide about the launch date?", true));
    // The marks for bold and italic are in the text on purpose, to show how an answer draws them.
    // The footnote widget passed last covers a turn with something below its text.
    page->add(new NembitChatTurn("The team agreed to **move the launch** to *next Tuesday*, after the review.",
                                 false, new NembitText("From 2 recordings", NembitTypeSpec::footnote,
                                                       NembitTheme::inkSecondary())));
    page->add(new NembitChatThinking("Reading the transcript…"));
    page->add(new NembitChatSuggestions({"What was decided?", "Who owns the to-dos?", "Summarise the risks"}, false, {}));
    page->add(new NembitChatComposer("Ask about this meeting", "", false, {}));
    return page;
}

// Sets the window colour alone, on a fresh palette, and applies it to the whole application. That
// colour is the only signal for light or dark the widgets get here.
void setScheme(NembitColorScheme scheme) {
    QPalette palette;
    palette.setColor(QPalette::Window, scheme == NembitColorScheme::dark ? QColor("#242424") : QColor("#efefef"));
    QApplication::setPalette(palette);
}

TEST(NembitGalleryTest, RendersEveryComponentInBothAppearances) {
    test::qtTestApp();
    // The macro has to be defined by the build as a string literal, since QStringLiteral takes
    // nothing else.
    const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/gallery");
    // mkpath also succeeds when the folder is already there, so a second run writes over the
    // earlier pictures.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Holds the functions and not finished pages, so each page is built only after the light
    // palette is set.
    const std::pair<const char*, std::function<Page*()>> pages[] = {
        {"buttons", buttons}, {"notices", notices}, {"rows", rows}, {"fields", fields}, {"type", type}, {"chat", chat}};
    // Has to be read before the first setScheme, which replaces it.
    const QPalette original = QGuiApplication::palette();
    for (const auto& [name, make] : pages) {
        setScheme(NembitColorScheme::light);
        // Owns the page for one round of the loop, so its window is gone before the next page is
        // built.
        std::unique_ptr<Page> page(make());
        // heightForWidth gives -1 when nothing in the layout depends on width, and the floor of
        // 200 covers that. The second resize then grows the page to its size hint if that is
        // taller: -1 with a hint of 480 gives first 200, then 480.
        page->resize(560, std::max(200, page->heightForWidth(560)));
        page->resize(560, std::max(page->height(), page->sizeHint().height()));
        page->show();
        QApplication::processEvents();
        // The same widgets restyle when the desktop turns dark.
        for (auto scheme : {NembitColorScheme::light, NembitColorScheme::dark}) {
            setScheme(scheme);
            // Lets the widgets handle the palette change and any new layout before the picture is
            // taken.
            QApplication::processEvents();
            const QImage image = page->grab().toImage();
            // Gives names such as gallery/buttons-dark.png, one file for each page and appearance.
            const QString path = QStringLiteral("%1/%2-%3.png")
                                     .arg(folder, QString::fromLatin1(name),
                                          scheme == NembitColorScheme::dark ? "dark" : "light");
            ASSERT_TRUE(image.save(path)) << path.toStdString();
            // The page background is the theme's paper of that appearance.
            EXPECT_EQ(image.pixelColor(2, 2).name(), NembitTheme::paper().in(scheme).name()) << name;
        }
    }
    // The palette outlives this test, and later tests in the same process would otherwise be drawn
    // dark.
    QApplication::setPalette(original);
}

} // namespace
} // namespace nembit
