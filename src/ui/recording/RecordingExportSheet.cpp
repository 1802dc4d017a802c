/*
 * Lists the library's recordings, newest first, and lets the user save the picked one to a file,
 * copy it as Markdown, or send it to Teams or a webhook. Rows hold only display text and the
 * recording's id, so an action looks the recording up in the store instead of relying on a pointer
 * kept since the list was filled. A change in the store rebuilds the list, and that rebuild, like
 * a change of selection, ends in a fresh decision on which buttons are enabled. File exports run
 * on the background executor and return to the main one; they and the sends report through a
 * guarded pointer, because the sheet may be gone by then.
 */
#include "ui/recording/RecordingExportSheet.h"

#include "base/Executor.h"
#include "base/LocalDateText.h"
#include "library/RecordingStore.h"
#include "outputs/MarkdownExport.h"
#include "outputs/RecordingDelivery.h"
#include "outputs/RecordingExport.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/SaveFolder.h"
#include "ui/transcript/SheetHeader.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nembit {

namespace {

// Item data role for the recording's id as text, the link from a row back to the store. It has to
// differ from dateRole, or one value would overwrite the other in the same item.
constexpr int kIdRole = Qt::UserRole + 1;

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// A recording of the list: its title over its date, on the sheet's paper,
// with a hairline under it; the chosen one sunken with an ink bar.
class RecordingItemLook : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int padding = 8;
    static constexpr int lineGap = 2;

    // Measures the same two fonts that paint uses, so the two must change together. With a title
    // 20 high and a date 16 high the row is 8 + 20 + 2 + 16 + 8 + 1 = 55, the last 1 being the
    // hairline. The index plays no part, which is what lets the list treat its rows as uniform in
    // height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int title = QFontMetrics(NembitTypeModifier(NembitTypeSpec::body).font()).height();
        const int date = QFontMetrics(NembitTypeModifier(NembitTypeSpec::mono).font()).height();
        return {option.rect.width(), padding + title + lineGap + date + padding + 1};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The painter is shared with the other rows, so the font and pen set here are put back at
        // the end.
        painter->save();
        const QRect area = option.rect;
        const bool chosen = option.state & QStyle::State_Selected;
        if (chosen || (option.state & QStyle::State_MouseOver)) painter->fillRect(area, NembitTheme::sunken().current());
        if (chosen) painter->fillRect(QRect(area.left(), area.top(), 2, area.height()), NembitTheme::ink().current());
        // Drawn after the fills, so the hairline stays visible on a sunken row. QRect's bottom()
        // is the last pixel row inside the area, so the line does not spill into the next item.
        painter->fillRect(QRect(area.left(), area.bottom(), area.width(), 1), NembitTheme::rule().current());
        const QRect text = area.adjusted(12, padding, -12, -padding - 1);
        const QFont titleFont = NembitTypeModifier(NembitTypeSpec::body).font();
        const QFont dateFont = NembitTypeModifier(NembitTypeSpec::mono).font();
        const QFontMetrics titleMetrics(titleFont);
        painter->setFont(titleFont);
        painter->setPen(NembitTheme::ink().current());
        painter->drawText(QRect(text.left(), text.top(), text.width(), titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        const int dateTop = text.top() + titleMetrics.height() + lineGap;
        painter->setFont(dateFont);
        painter->setPen(NembitTheme::inkSecondary().current());
        // The + 1 is there because bottom() is inclusive. In a 55 high row starting at 0, the text
        // area runs from 8 to 45 and the date starts at 8 + 20 + 2 = 30, which leaves 45 - 30 + 1
        // = 16, the full height of the date.
        painter->drawText(QRect(text.left(), dateTop, text.width(), text.bottom() - dateTop + 1),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(RecordingExportSheet::dateRole).toString());
        if ((option.state & QStyle::State_HasFocus) && NembitFocusRing::isShown(option.widget))
            NembitFocusRing::paint(*painter, QRectF(area), 0);
        painter->restore();
    }
};

} // namespace

// Takes ownership of the delivery, which may be null: both send buttons then stay disabled. An
// empty chooseFile falls back to the system save dialog. A given pick names the recording to
// select first, even if the store does not list it yet.
RecordingExportSheet::RecordingExportSheet(RecordingStore& store, std::unique_ptr<RecordingDelivery> delivery,
                                                 ChooseFile chooseFile, QWidget* parent, std::optional<Uuid> pick)
    : FramedSheet(QStringLiteral("Export or send a recording"), std::nullopt, parent), store_(store),
      delivery_(std::move(delivery)), chooseFile_(std::move(chooseFile)), pick_(pick) {
    setObjectName(QStringLiteral("RecordingExportSheet"));
    if (!chooseFile_)
        chooseFile_ = [](QWidget* owner, const QString& suggested, const QString& filter) {
            return QFileDialog::getSaveFileName(owner, QStringLiteral("Export"), suggested, filter);
        };

    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    body()->addWidget(page, 1);

    list_ = new QListWidget(page);
    list_->setAccessibleName(QStringLiteral("Recordings"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    // A view does not own its delegate, so the list is made its parent to have it deleted.
    list_->setItemDelegate(new RecordingItemLook(list_));
    // The rows draw their own backgrounds; the paper shows through the rest.
    QPalette clear = list_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    list_->setPalette(clear);
    list_->viewport()->setAutoFillBackground(false);
    auto* listColumn = new QVBoxLayout;
    listColumn->setSpacing(0);
    listColumn->addWidget(new NembitRule(0, page));
    listColumn->addWidget(list_, 1);
    empty_ = new NembitText(QStringLiteral("There is nothing to export yet: the library has no recordings."),
                            NembitTypeSpec::callout, NembitTheme::inkSecondary(), page);
    empty_->setObjectName(QStringLiteral("nothingToExport"));
    empty_->hide();
    listColumn->addWidget(empty_);
    layout->addLayout(listColumn, 1);

    auto* exportRow = new QHBoxLayout;
    exportRow->setSpacing(8);
    // Each entry carries its format as an int in the item data, and exportSelected casts that
    // back, so the order and wording of the entries can change freely.
    formats_ = new QComboBox(page);
    formats_->setFont(NembitTypeModifier(NembitTypeSpec::callout).font());
    NembitAccessibility::setLabel(formats_, QStringLiteral("Format"));
    for (ExportFormat format : RecordingExport::formats())
        formats_->addItem(fromStd(std::string(RecordingExport::label(format))), int(format));
    export_ = new NembitButton(QStringLiteral("Export\u2026"), {NembitButtonStyle::Kind::primary, true}, page);
    copy_ = new NembitButton(QStringLiteral("Copy Markdown"), {NembitButtonStyle::Kind::quiet, true}, page);
    exportRow->addWidget(formats_);
    exportRow->addWidget(export_);
    exportRow->addWidget(copy_);
    exportRow->addStretch(1);
    layout->addLayout(exportRow);

    auto* sendRow = new QHBoxLayout;
    sendRow->setSpacing(8);
    teams_ = new NembitButton(QStringLiteral("Send to Teams"), {NembitButtonStyle::Kind::quiet, true}, page);
    webhook_ = new NembitButton(QStringLiteral("Send to webhook"), {NembitButtonStyle::Kind::quiet, true}, page);
    sendRow->addWidget(teams_);
    sendRow->addWidget(webhook_);
    sendRow->addStretch(1);
    layout->addLayout(sendRow);

    notice_ = new NembitNotice(QString(), NembitNotice::Tone::neutral, std::nullopt, nullptr, page);
    notice_->hide();
    layout->addWidget(notice_);

    footer()->row()->addStretch(1);
    done_ = new NembitButton(QStringLiteral("Done"), {NembitButtonStyle::Kind::quiet, true}, footer());
    footer()->row()->addWidget(done_);
    connect(done_, &QAbstractButton::clicked, this, &QDialog::accept);

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { refreshButtons(); });
    connect(export_, &QAbstractButton::clicked, this, [this] { exportSelected(); });
    connect(copy_, &QAbstractButton::clicked, this, [this] { copyMarkdown(); });
    connect(teams_, &QAbstractButton::clicked, this, [this] { send(true); });
    connect(webhook_, &QAbstractButton::clicked, this, [this] { send(false); });
    // The lambda captures this, so the connection must not outlive the sheet.
    storeChanged_ = store_.recordingsChanged.connect([this] { reload(); });
    // Comes after every widget and connection exists: it fills the list, toggles the empty text
    // and sets the buttons.
    reload();
    resize(560, 480);
}

// A send still on its way reports to the stores, not to this sheet.
RecordingExportSheet::~RecordingExportSheet() = default;

// Rebuilds all rows and restores the pick by id. With B picked among A, B, C, a new D gives D, A,
// B, C with B still picked. If B is deleted, no row matches and hadPick_ blocks the fallback to
// the first row, so the buttons go disabled.
void RecordingExportSheet::reload() {
    // The pick stays while its recording does. Once it is gone nothing is picked
    // until the user picks again: Export and Send must not move on to another.
    const QList<QListWidgetItem*> picked = list_->selectedItems();
    // Copied out before the clear below, which deletes the items that picked points to.
    const QString keep = picked.isEmpty() ? QString() : picked.front()->data(kIdRole).toString();
    list_->clear();
    // Newest first, whatever order the library was read in.
    std::vector<const AudioRecordingSession*> newestFirst;
    // These point into the store's own list, so nothing may change the store until the rows are
    // built.
    for (const AudioRecordingSession& r : store_.recordings()) newestFirst.push_back(&r);
    // Stable, so recordings with the same creation time keep the store's order between rebuilds.
    std::stable_sort(newestFirst.begin(), newestFirst.end(), [](const auto* a, const auto* b) {
        return a->createdAt.secondsSinceReferenceDate > b->createdAt.secondsSinceReferenceDate;
    });
    for (const AudioRecordingSession* r : newestFirst) {
        const QString title = fromStd(r->title);
        const QString date = fromStd(localDateTimeText(r->createdAt));
        auto* item = new QListWidgetItem(title, list_);
        item->setData(dateRole, date);
        // A title that carries its date already (a card's "Pocket recording, " and the date) is read with it once.
        item->setData(Qt::AccessibleTextRole, title.contains(date) ? title : title + QStringLiteral(", ") + date);
        item->setData(kIdRole, fromStd(r->id.toString()));
        // Setting the current item selects it, and the selection signal runs refreshButtons, which
        // sets hadPick_. The requested recording is therefore picked at most once and never
        // overrides a later choice by the user.
        const bool opened = !hadPick_ && pick_ && r->id == *pick_;
        if ((!keep.isEmpty() && item->data(kIdRole).toString() == keep) || opened) list_->setCurrentItem(item);
    }
    // Until there has been a pick, the newest stands picked, unless the sheet was opened for another: that one
    // is picked once the library lists it, and no other meanwhile.
    if (!hadPick_ && !pick_ && list_->selectedItems().isEmpty() && list_->count() > 0) list_->setCurrentRow(0);
    // While the store is still loading, an empty list is shown without the text, so the user is
    // not told that the library is empty too early.
    const bool none = list_->count() == 0 && !store_.isLoading();
    list_->setVisible(!none);
    empty_->setVisible(none);
    // Needed even though selection changes call it too: with an empty library no selection ever
    // changes, yet the buttons must be disabled.
    refreshButtons();
}

void RecordingExportSheet::refreshButtons() {
    const bool any = selected() != nullptr;
    // Latches: once something has been picked it stays true, even after that recording is gone,
    // and reload relies on this to stop choosing for the user.
    hadPick_ = hadPick_ || any;
    export_->setEnabled(any);
    copy_->setEnabled(any);
    teams_->setEnabled(any && delivery_ && delivery_->canSendToTeams());
    // The hint depends only on the connection, not on whether a recording is picked.
    teams_->setToolTip(delivery_ && delivery_->canSendToTeams()
                           ? QStringLiteral("Send these notes to your Teams channel")
                           : QStringLiteral("Connect Teams in Settings \u203A Connections first"));
    webhook_->setEnabled(any && delivery_ && delivery_->canSendToWebhook());
    webhook_->setToolTip(delivery_ && delivery_->canSendToWebhook()
                             ? QStringLiteral("Post these notes to your own webhook")
                             : QStringLiteral("Add your webhook in Settings \u203A Connections first"));
}

// Returns null when nothing is picked or the picked id is no longer in the store. The pointer
// leads into the store's list, so use it at once and keep the id across anything that may change
// the store.
const AudioRecordingSession* RecordingExportSheet::selected() const {
    // The selection, not the current row: focus alone can give the list a current row.
    const QList<QListWidgetItem*> picked = list_->selectedItems();
    if (picked.isEmpty()) return nullptr;
    QListWidgetItem* item = picked.front();
    const std::string id = item->data(kIdRole).toString().toStdString();
    const auto& all = store_.recordings();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const AudioRecordingSession& r) { return r.id.toString() == id; });
    return it == all.end() ? nullptr : &*it;
}

void RecordingExportSheet::exportSelected() {
    const AudioRecordingSession* picked = selected();
    if (!picked) return;
    // Copied before the dialog opens, because picked may dangle once the store changes behind it.
    const Uuid id = picked->id;
    const auto format = ExportFormat(formats_->currentData().toInt());
    const QString suggested = SaveFolder::suggest(fromStd(RecordingExport::fileName(*picked, format)));
    const QString filter = fromStd(std::string(RecordingExport::label(format)) + " (*." +
                                   std::string(RecordingExport::extension(format)) + ")");
    const QString path = chooseFile_(this, suggested, filter);
    // An empty path means the user cancelled, so nothing is remembered and no message appears.
    if (path.isEmpty()) return;
    SaveFolder::remember(path);
    // The library may have changed while the dialog was open (sync, a card copy, the queue): the pick is
    // found again by its id, and read whole.
    store_.loadDetails(id);
    const AudioRecordingSession* recording = store_.recording(id);
    if (!recording) {
        showToast({RecordingExport::kGone, Toast::Kind::failure});
        return;
    }
    export_->setEnabled(false);
    showToast({"Exporting\u2026", Toast::Kind::success});
    // A long meeting's PDF takes a moment: written off the main thread.
    QPointer<RecordingExportSheet> self(this);
    // The recording is captured by value so the background thread never reads the store. The
    // guarded pointer only travels along here and is first tested on the main thread, where
    // widgets are destroyed.
    Executor::background().post([self, copy = *recording, format, file = path.toStdString()] {
        Toast toast{"Exported to " + file + ".", Toast::Kind::success};
        try {
            RecordingExport::write(copy, format, file);
        } catch (const std::exception& e) {
            // The exception's text replaces the success message prepared above, so one toast
            // carries either outcome.
            toast = {e.what(), Toast::Kind::failure};
        }
        // Widgets may only be touched on the main thread. If the sheet was closed meanwhile, the
        // file is still written and just the message is dropped.
        Executor::main().post([self, toast] {
            if (!self) return;
            self->showToast(toast);
            self->refreshButtons();
        });
    });
}

void RecordingExportSheet::copyMarkdown() {
    const AudioRecordingSession* picked = selected();
    if (!picked) return;
    // Read whole first: a record whose details are still to come has no transcript or notes to copy yet.
    const Uuid id = picked->id;
    store_.loadDetails(id);
    const AudioRecordingSession* recording = store_.recording(id);
    if (!recording) return;
    QApplication::clipboard()->setText(fromStd(MarkdownExport::render(*recording)));
    showToast({"Copied Markdown to the clipboard.", Toast::Kind::success});
}

// Disables only the button that was pressed, so the other destination stays available while this
// send runs.
void RecordingExportSheet::send(bool toTeams) {
    const AudioRecordingSession* recording = selected();
    if (!recording || !delivery_) return;
    NembitButton* button = toTeams ? teams_ : webhook_;
    button->setEnabled(false);
    showToast({toTeams ? "Sending to Teams\u2026" : "Sending to your webhook\u2026", Toast::Kind::success});
    QPointer<RecordingExportSheet> self(this);
    // Touches widgets, so it has to be called on the main thread. refreshButtons, rather than a
    // plain enable, brings the button back, since the pick or the connection may have changed
    // during the send.
    auto done = [self](Toast toast) {
        if (!self) return;
        self->showToast(toast);
        self->refreshButtons();
    };
    if (toTeams) delivery_->sendToTeams(recording->id, done);
    else delivery_->sendToWebhook(recording->id, done);
}

// Progress and results share this one line: each message replaces the last, and the notice stays
// visible after the first.
void RecordingExportSheet::showToast(const Toast& toast) {
    notice_->setText(fromStd(toast.displayText()));
    notice_->setTone(toast.warns() ? NembitNotice::Tone::warn : NembitNotice::Tone::affirm);
    notice_->show();
}

} // namespace nembit
