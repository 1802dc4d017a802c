/*
 * Builds the button row over a recording and carries out its copy and export actions. The
 * constructor measures the buttons once and keeps three widths; a resize picks a layout from them
 * and re-places the same buttons. Ask, link and email only emit signals, while the Export menu's
 * items fetch the session when they are chosen and end early if it is gone. Results come back as
 * toasts through report, and the file and audio exports hold a QPointer so that a result arriving
 * after the toolbar is destroyed is dropped.
 */
#include "ui/recording/RecordingToolbar.h"

#include "base/Executor.h"
#include "library/AudioRecordingSession.h"
#include "outputs/MarkdownExport.h"
#include "ui/kit/NembitButton.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace nembit {

namespace {

constexpr NembitButtonStyle kQuiet{NembitButtonStyle::Kind::quiet, true};
constexpr int kSpacing = 8;

// An empty help leaves the tooltip unset, which arrange reads as leave to put the caption there.
NembitButton* button(const QString& title, const QString& symbol, const QString& help, QWidget* parent) {
    auto* b = new NembitButton(title, kQuiet, parent);
    b->setSystemImage(symbol);
    if (!help.isEmpty()) b->setToolTip(help);
    return b;
}

// Opens `menu` under `anchor` when it is clicked.
void dropDown(NembitButton* anchor, QMenu* menu) {
    // The menu is the connection's context object, so the connection ends when either side is
    // destroyed. The point below the button is turned into screen coordinates because popup
    // expects them.
    QObject::connect(anchor, &QAbstractButton::clicked, menu,
                     [anchor, menu] { menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height()))); });
}

// The save dialog's filter, naming the format it writes.
QString filterFor(ExportFormat format) {
    return QString::fromUtf8(RecordingExport::label(format).data(), qsizetype(RecordingExport::label(format).size())) +
           QStringLiteral(" (*.%1)").arg(QString::fromUtf8(RecordingExport::extension(format).data()));
}

} // namespace

const std::vector<ExportFormat>& RecordingToolbar::exportOrder() {
    // Built on the first call and shared, so the returned reference stays valid. The constructor
    // fills the menu from this list, so a format left out here gets no menu item.
    static const std::vector<ExportFormat> order{ExportFormat::pdf, ExportFormat::markdown, ExportFormat::plainText,
                                                 ExportFormat::srt, ExportFormat::webVTT,   ExportFormat::json};
    return order;
}

QString RecordingToolbar::exportTitle(ExportFormat format) {
    // These texts are also what exportItem matches, ellipsis included.
    switch (format) {
    case ExportFormat::pdf: return QStringLiteral("Export PDF\u2026");
    case ExportFormat::markdown: return QStringLiteral("Export Markdown (.md)\u2026");
    case ExportFormat::plainText: return QStringLiteral("Export plain text (.txt)\u2026");
    case ExportFormat::srt: return QStringLiteral("Export subtitles (.srt)\u2026");
    case ExportFormat::webVTT: return QStringLiteral("Export WebVTT (.vtt)\u2026");
    case ExportFormat::json: return QStringLiteral("Export JSON (.json)\u2026");
    }
    return {};
}

RecordingToolbar::RecordingToolbar(Context context, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), onBack_(std::move(onBack)) {
    setObjectName(QStringLiteral("recordingToolbar"));
    // Filled in once here, so the export methods can call chooseFile without testing it. The
    // session function has no such fallback and must be supplied by the caller.
    if (!context_.chooseFile) context_.chooseFile = DetailActions::savePanel();
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kSpacing);
    top_ = new QHBoxLayout;
    top_->setSpacing(kSpacing);
    bottom_ = new QHBoxLayout;
    bottom_->setSpacing(kSpacing);
    rows->addLayout(top_);
    rows->addLayout(bottom_);
    // Without a callback back_ stays null, which the width sums and arrange both test for.
    if (onBack_) {
        back_ = button(QStringLiteral("Back"), QStringLiteral("chevron.left"), {}, this);
        back_->setObjectName(QStringLiteral("back"));
        back_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(back_, &QAbstractButton::clicked, this, [this] {
            if (onBack_) onBack_();
        });
    }
    ask_ = button(QStringLiteral("Ask nembit"), QStringLiteral("sparkles"), {}, this);
    link_ = button(QStringLiteral("Private link"), QStringLiteral("link"),
                   QStringLiteral("Make a private link to these notes"), this);
    email_ = button(QStringLiteral("Email"), QStringLiteral("envelope"), QStringLiteral("Email these notes"), this);
    export_ = button(QStringLiteral("Export"), QStringLiteral("square.and.arrow.up"), {}, this);
    more_ = button(QString(), QStringLiteral("ellipsis"), QStringLiteral("More"), this);
    more_->setAccessibleName(QStringLiteral("More"));
    // The widths of one row with captions, of the captioned buttons on a row
    // of their own under Back and More, and of one row of symbols.
    const int backWidth = back_ ? back_->sizeHint().width() + kSpacing : 0;
    // Five buttons in one row have four gaps, 4 * 8 = 32, besides Back and the gap after it. The
    // four captioned ones alone have three, 24.
    captionedWidth_ = symbolsWidth_ = backWidth + 4 * kSpacing;
    twoRowWidth_ = 3 * kSpacing;
    for (NembitButton* b : {ask_, link_, email_, export_, more_}) {
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        const QString caption = b->text();
        // The accessible name keeps the caption, because arrange blanks the text in the symbols
        // layout and restores it from there.
        if (b != more_) b->setAccessibleName(caption);
        captionedWidth_ += b->sizeHint().width();
        if (b != more_) twoRowWidth_ += b->sizeHint().width();
        // Blanked for a moment so that sizeHint gives the width of the symbol alone.
        b->setText(QString());
        symbolsWidth_ += b->sizeHint().width();
        b->setText(caption);
    }
    // Two rows need the width of the wider one: captions of 400 over a Back and More row of 120
    // give 400.
    twoRowWidth_ = std::max(twoRowWidth_, backWidth + more_->sizeHint().width());
    // layout_ is still none, so this call is not skipped. It must follow the loop above, since
    // arrange takes the captions from the accessible names set there.
    arrange(Layout::oneRow);
    connect(ask_, &QAbstractButton::clicked, this, &RecordingToolbar::askRequested);
    connect(link_, &QAbstractButton::clicked, this, &RecordingToolbar::shareLinkRequested);
    connect(email_, &QAbstractButton::clicked, this, &RecordingToolbar::emailRequested);

    exportMenu_ = new QMenu(this);
    exportMenu_->setObjectName(QStringLiteral("exportMenu"));
    exportMenu_->addAction(QStringLiteral("Copy Markdown"), this, [this] { copyMarkdown(); });
    exportMenu_->addAction(QStringLiteral("Copy summary"), this, [this] {
        if (auto session = context_.session()) report(DetailActions::copySummary(*session));
    });
    exportMenu_->addAction(QStringLiteral("Copy Claude Code brief"), this, [this] {
        if (auto session = context_.session()) report(DetailActions::copyCodingAgentBrief(*session, context_.folders));
    });
    exportMenu_->addSeparator();
    for (ExportFormat format : exportOrder())
        exportMenu_->addAction(exportTitle(format), this, [this, format] { exportRecording(format); });
    exportMenu_->addSeparator();
    exportMenu_->addAction(QStringLiteral("Export audio\u2026"), this, [this] { saveAudio(); });
    dropDown(export_, exportMenu_);

    moreMenu_ = new RecordingActionsMenu(context_.session, context_.busy, this);
    dropDown(more_, moreMenu_);
}

QSize RecordingToolbar::sizeHint() const { return {captionedWidth_, rowsHeight(layout_)}; }

// The floor is the symbols' width, so a parent layout can shrink the toolbar past its captions and
// let resizeEvent change the layout.
QSize RecordingToolbar::minimumSizeHint() const { return {symbolsWidth_, rowsHeight(layout_)}; }

RecordingToolbar::Layout RecordingToolbar::layoutFor(int width) const {
    // Tested from the widest down, bounds included: with limits of 700 and 500, a width of 700
    // gives one row, 699 two rows and 499 symbols.
    if (width >= captionedWidth_) return Layout::oneRow;
    return width >= twoRowWidth_ ? Layout::twoRows : Layout::symbols;
}

int RecordingToolbar::rowsHeight(Layout layout) const {
    // More's height stands for every row: a hint of 28 gives 28, or 2 * 28 + 8 = 64 for two rows.
    const int row = more_->sizeHint().height();
    return layout == Layout::twoRows ? 2 * row + kSpacing : row;
}

// Where one row can't hold every caption, the captioned buttons take a row of
// their own under Back and More; only a window too narrow for that keeps the
// symbols alone, with their names for assistive technologies and as help.
void RecordingToolbar::arrange(Layout layout) {
    // Setting the height below can bring another resize event back here; an unchanged layout ends
    // that round.
    if (layout == layout_) return;
    layout_ = layout;
    while (QLayoutItem* item = top_->takeAt(0)) delete item;
    while (QLayoutItem* item = bottom_->takeAt(0)) delete item;
    // Deleting the layout items above freed only the placements. The buttons are still children of
    // the toolbar and can be added again.
    if (back_) top_->addWidget(back_);
    top_->addStretch(1);
    QHBoxLayout* captioned = layout == Layout::twoRows ? bottom_ : top_;
    for (NembitButton* b : {ask_, link_, email_, export_}) captioned->addWidget(b);
    if (layout == Layout::twoRows) bottom_->addStretch(1);
    top_->addWidget(more_);
    for (NembitButton* b : {ask_, link_, email_, export_}) {
        b->setText(layout == Layout::symbols ? QString() : b->accessibleName());
        // A tooltip that differs from the caption, as on Private link and Email, is kept in every
        // layout. The others show the caption only while it is hidden.
        if (b->toolTip().isEmpty() || b->toolTip() == b->accessibleName())
            b->setToolTip(layout == Layout::symbols ? b->accessibleName() : QString());
    }
    // The rows follow the width, so the height is set rather than worked out from it.
    setFixedHeight(rowsHeight(layout));
}

void RecordingToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(layoutFor(width()));
}

QAction* RecordingToolbar::exportItem(const QString& text) const {
    // The first exact match wins. Separators have empty text, so an empty string finds one of
    // them.
    for (QAction* action : exportMenu_->actions())
        if (action->text() == text) return action;
    return nullptr;
}

void RecordingToolbar::report(Toast toast) {
    // Without a showToast function the toast is dropped.
    if (context_.showToast) context_.showToast(std::move(toast));
}

void RecordingToolbar::copyMarkdown() {
    const auto session = context_.session();
    if (!session) return;
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(MarkdownExport::render(*session)));
    report({"Copied Markdown to the clipboard.", Toast::Kind::success});
}

void RecordingToolbar::exportRecording(ExportFormat format) {
    const auto session = context_.session();
    if (!session) return;
    const QString chosen =
        context_.chooseFile(window(), QString::fromStdString(RecordingExport::fileName(*session, format)),
                            filterFor(format));
    // An empty path ends the export without a toast.
    if (chosen.isEmpty()) return;
    // The recording as it stands once the dialog has closed: it may have changed or gone meanwhile.
    const auto current = context_.session();
    // A file has been chosen by now, so a vanished session is reported, not passed over in silence
    // as at the top.
    if (!current) return report({RecordingExport::kGone, Toast::Kind::failure});
    // A long meeting's PDF takes a moment: written off the main thread, and
    // reported only while this screen is still open.
    QPointer<RecordingToolbar> self(this);
    // The task owns copies of the session and the path, so later edits can't reach it. It only
    // carries self along; the test waits for the main thread, where the toolbar lives and can't be
    // destroyed between test and use.
    Executor::background().post([self, copy = *current, format, file = std::filesystem::path(chosen.toStdString())] {
        // Success is assumed first and replaced if the write throws.
        Toast toast{"Exported " + file.filename().string() + ".", Toast::Kind::success};
        try {
            RecordingExport::write(copy, format, file);
        } catch (const std::exception& e) {
            toast = {"Export failed: " + std::string(e.what()), Toast::Kind::failure};
        }
        Executor::main().post([self, toast] {
            if (self) self->report(toast);
        });
    });
}

void RecordingToolbar::saveAudio() {
    if (!context_.session()) return;
    QPointer<RecordingToolbar> self(this);
    // Takes the session function, not the session tested above, so the recording can be read again
    // later.
    DetailActions::saveAudio(context_.session, context_.chooseFile, window(), [self](Toast toast) {
        if (self) self->report(std::move(toast));
    });
}

} // namespace nembit
