/*
 * Builds a scrolling page of cards and keeps it in step with the shared objects behind it. The
 * Pocket card follows signals from the card's provider, the queue and the settings: each leads to
 * refreshPocket, which reads the whole state afresh but rebuilds the file rows only when the list
 * differs. The USB card is filled by a scan that runs on an executor and hands its list back
 * through the application's event loop. The builders must run before the first refresh, which uses
 * their widgets unchecked. The row containers hold bare pointers, so they are emptied whenever
 * their rows are removed.
 */
#include "ui/pocket/DevicesView.h"

#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "base/Executor.h"
#include "capture/CaptureCoordinator.h"
#include "pocket/transfer/PocketDevicesWording.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "transcription/TranscriptionQueue.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitPlainText.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/pocket/PocketFileRow.h"
#include "ui/pocket/PocketShownName.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace nembit {

namespace {

// Takes the length from the view, so the text need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The switch has no default, so a compiler can warn when a new kind is not handled; a value that
// matches no case gets the outline colour.
const NembitDynamicColour& markColour(PocketLinkState::Kind kind) {
    switch (kind) {
    case PocketLinkState::Kind::connected:
    case PocketLinkState::Kind::transferring: return NembitTheme::affirm();
    case PocketLinkState::Kind::failed: return NembitTheme::warn();
    case PocketLinkState::Kind::connecting: return NembitTheme::inkSecondary();
    case PocketLinkState::Kind::notConnected: break;
    }
    return NembitTheme::outline();
}

// A card of this page: the kit's card look, 32 points in from the sides, at most 796 wide.
QWidget* pageCard(QWidget* content, int bottom) {
    // Made without a parent; the page's layout gives it one when it is added.
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(32, 0, 32, bottom);
    auto* card = new NembitCard(content, 20, true);
    card->setMaximumWidth(796);
    layout->addWidget(card, 1);
    // Takes the width the card cannot use, which keeps the card at the leading edge. In a page
    // 1000 wide, 936 are left inside the margins: the card gets 796 and this stretch 140.
    layout->addStretch(0);
    return holder;
}

// Removes a list's rows; the one whose button is being clicked goes once the click is over.
void clearRows(QVBoxLayout* rows) {
    // takeAt hands over the layout item but not its widget, so the two are freed separately. Only
    // widgets placed directly in the list are reached; those inside a nested layout would be left
    // behind.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, because deleteLater keeps the widget alive until control is back in
            // the event loop and it would otherwise show among the new rows.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// One row of a list: a rule over a line 8 points high above and below, its texts stacked at the leading edge.
struct ListRow {
    QWidget* entry;
    QHBoxLayout* line;
    QVBoxLayout* texts;
};
// The caller adds entry to its list, puts the texts into texts and may append a control to line.
ListRow listRow(QWidget* parent, const QString& name) {
    auto* entry = new QWidget(parent);
    entry->setObjectName(name);
    auto* column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new NembitRule(0, entry));
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 8, 0, 8);
    column->addLayout(line);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The stretch gives the texts the spare width, so whatever is appended to the line later sits
    // at the trailing edge.
    line->addLayout(texts, 1);
    return {entry, line, texts};
}

} // namespace

DevicesView::DevicesView(DevicesServices services, QWidget* parent) : NembitPaper(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("DevicesView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    if (services_.makeCapturePanel) layout->addWidget(services_.makeCapturePanel(content));
    if (services_.pocket) layout->addWidget(pageCard(buildPocketCard(), 0));
    layout->addWidget(pageCard(buildUSBCard(), 32));
    layout->addStretch(1);
    auto* scroll = paperScrollArea(content, this);
    // With the bar always there, the width left for the cards does not change when rows come or go
    // and the content starts or stops overflowing.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    // Without a provider buildPocketCard has not run and its widgets are null, so refreshPocket
    // must be neither connected nor called. With one, settings must be set too, as it is used here
    // and in refreshPocket without a check.
    if (services_.pocket) {
        connections_.push_back(services_.pocket->changed.connect([this] { refreshPocket(); }));
        if (services_.queue) connections_.push_back(services_.queue->changed.connect([this] { refreshPocket(); }));
        // Which setting changed does not matter here: the card's shown name, the delete switch and
        // the warning under it all come from the settings.
        connections_.push_back(services_.settings->changed.connect([this](std::string_view) { refreshPocket(); }));
        refreshPocket();
    }
    if (services_.coordinator)
        connections_.push_back(services_.coordinator->changed.connect([this] { refreshImportButtons(); }));
    // No scan has run yet, so this shows the empty text and hides the list; the first showEvent
    // starts the scan.
    rebuildUSBRows();
}

DevicesView::~DevicesView() = default;

// Makes the widgets once and leaves the changing texts empty for refreshPocket to fill. The click
// handlers use the provider unchecked, which holds because the constructor calls this only when
// there is one.
QWidget* DevicesView::buildPocketCard() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    mark_ = new NembitStatusMark(NembitTheme::outline(), box);
    header->addWidget(mark_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new NembitText(QStringLiteral("Pocket card"), NembitTypeSpec::label, NembitTheme::ink(), box));
    status_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), box);
    status_->setObjectName(QStringLiteral("devicesStatus"));
    // One line; a long reason is cut and stands whole in its tip.
    status_->setSingleLine(true);
    titles->addWidget(status_);
    header->addLayout(titles, 1);
    // Symbol and figure share one container, so refreshPocket can hide both together when no
    // charge is known.
    battery_ = new QWidget(box);
    auto* batteryRow = new QHBoxLayout(battery_);
    batteryRow->setContentsMargins(0, 0, 0, 0);
    batteryRow->setSpacing(4);
    batterySymbol_ = new QLabel(battery_);
    batteryText_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), battery_);
    batteryText_->setObjectName(QStringLiteral("devicesBattery"));
    batteryRow->addWidget(batterySymbol_);
    batteryRow->addWidget(batteryText_);
    header->addWidget(battery_);
    layout->addLayout(header);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    connect_ = new NembitButton(QStringLiteral("Scan and connect"), {NembitButtonStyle::Kind::primary, true}, box);
    connect_->setObjectName(QStringLiteral("devicesConnect"));
    connect_->setSystemImage(QStringLiteral("dot.radiowaves.left.and.right"));
    connect(connect_, &QAbstractButton::clicked, this, [this] { services_.pocket->syncNow(); });
    refresh_ = new NembitButton(QStringLiteral("Refresh files"), {NembitButtonStyle::Kind::quiet, true}, box);
    refresh_->setObjectName(QStringLiteral("devicesRefresh"));
    refresh_->setSystemImage(QStringLiteral("arrow.clockwise"));
    connect(refresh_, &QAbstractButton::clicked, this, [this] { services_.pocket->refreshFiles(); });
    syncAll_ = new NembitButton(QStringLiteral("Sync all"), {NembitButtonStyle::Kind::quiet, true}, box);
    syncAll_->setObjectName(QStringLiteral("devicesSyncAll"));
    syncAll_->setSystemImage(QStringLiteral("arrow.down.to.line"));
    // These are the two captions refreshPocket switches between; a change to either there belongs
    // here as well.
    syncAll_->setReservedCaptions({{QStringLiteral("Sync all"), QStringLiteral("arrow.down.to.line")},
                                   {QStringLiteral("Syncing…"), QStringLiteral("arrow.down.to.line")}});
    connect(syncAll_, &QAbstractButton::clicked, this, [this] { services_.pocket->syncAll(); });
    for (auto* b : {connect_, refresh_, syncAll_}) actions->addWidget(b);
    actions->addStretch(1);
    layout->addLayout(actions);

    deleteAfter_ = new QCheckBox(qs(PocketDevicesWording::deleteSwitch), box);
    deleteAfter_->setObjectName(QStringLiteral("devicesDeleteAfter"));
    // toggled also fires when refreshPocket sets the box from the settings. The comparison keeps
    // that from being written back: if the setting turns true elsewhere, setChecked(true) arrives
    // here with on true, the two are equal and nothing is saved.
    connect(deleteAfter_, &QCheckBox::toggled, this, [this](bool on) {
        if (services_.settings->pocketAutoDeleteAfterTransfer() != on) services_.settings->setPocketAutoDeleteAfterTransfer(on);
    });
    layout->addWidget(deleteAfter_);
    deleteAfterUnsaved_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::warn(), box);
    deleteAfterUnsaved_->setObjectName(QStringLiteral("devicesDeleteAfterUnsaved"));
    deleteAfterUnsaved_->setWordWrap(true);
    deleteAfterUnsaved_->hide();
    layout->addWidget(deleteAfterUnsaved_);

    activity_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), box);
    activity_->setObjectName(QStringLiteral("devicesActivity"));
    activity_->setWordWrap(true);
    layout->addWidget(activity_);

    files_ = new QWidget(box);
    files_->setObjectName(QStringLiteral("devicesFiles"));
    auto* filesColumn = new QVBoxLayout(files_);
    filesColumn->setContentsMargins(0, 8, 0, 0);
    filesColumn->setSpacing(0);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 8);
    heading->addWidget(new NembitSectionLabel(QStringLiteral("Files on the card"), files_));
    heading->addStretch(1);
    fileCount_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkTertiary(), files_);
    fileCount_->setObjectName(QStringLiteral("devicesFileCount"));
    heading->addWidget(fileCount_);
    filesColumn->addLayout(heading);
    fileRows_ = new QVBoxLayout;
    fileRows_->setSpacing(0);
    filesColumn->addLayout(fileRows_);
    // Needed for a card without files: shownFiles_ starts empty too, so refreshPocket sees no
    // difference, never rebuilds, and this call alone keeps the heading out of sight.
    files_->hide();
    layout->addWidget(files_);
    return box;
}

QWidget* DevicesView::buildUSBCard() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new NembitText(qs(PocketDevicesWording::usbTitle), NembitTypeSpec::label, NembitTheme::ink(), box));
    auto* hint = new NembitText(qs(PocketDevicesWording::usbHint), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), box);
    hint->setWordWrap(true);
    titles->addWidget(hint);
    header->addLayout(titles, 1);
    scan_ = new NembitButton(QStringLiteral("Scan USB drives"), {NembitButtonStyle::Kind::quiet, true}, box);
    scan_->setObjectName(QStringLiteral("devicesScan"));
    scan_->setSystemImage(QStringLiteral("arrow.clockwise"));
    scan_->setReservedCaptions({{QStringLiteral("Scan USB drives"), QStringLiteral("arrow.clockwise")},
                                {QStringLiteral("Scanning…"), QStringLiteral("arrow.clockwise")}});
    connect(scan_, &QAbstractButton::clicked, this, [this] { scanUSBDrives(); });
    header->addWidget(scan_, 0, Qt::AlignVCenter);
    layout->addLayout(header);
    // The empty text and the list below it take turns: rebuildUSBRows shows exactly one of them.
    usbEmpty_ = new NembitText(qs(PocketDevicesWording::usbEmpty), NembitTypeSpec::callout, NembitTheme::inkSecondary(), box);
    usbEmpty_->setObjectName(QStringLiteral("devicesUSBEmpty"));
    usbEmpty_->setWordWrap(true);
    layout->addWidget(usbEmpty_);
    usbList_ = new QWidget(box);
    usbRows_ = new QVBoxLayout(usbList_);
    usbRows_->setContentsMargins(0, 0, 0, 0);
    usbRows_->setSpacing(0);
    layout->addWidget(usbList_);
    return box;
}

// Brings the whole Pocket card up to date from the provider, settings and queue, whichever of them
// signalled. It keeps no record of what changed, so extra calls do no harm; only the file rows and
// their marks are compared with what was shown last.
void DevicesView::refreshPocket() {
    PocketHardwareAudioProvider& pocket = *services_.pocket;
    const PocketLinkState& state = pocket.linkState();
    // A transferring link does not count as connected here: its text stays as the provider gives
    // it, and refreshing files and syncing all are disabled.
    const bool connected = state.kind == PocketLinkState::Kind::connected;
    const bool failed = state.kind == PocketLinkState::Kind::failed;
    mark_->setColour(markColour(state.kind));
    // The card is named as the other screens name it: the user's name for it, else its own.
    PocketLinkState shown = state;
    // Changes the copy alone; the provider's own state is const and keeps the card's name.
    if (connected) shown.text = services_.settings->pocketCardDisplayName(pocket.connectedCardName());
    // The name and a failure's reason come from the card: plain text.
    status_->setPlainText(QString::fromStdString(
        PocketDevicesWording::linkStatusText(shown, pocket.copyRoute(), pocket.keyAccepted(), pocket.awaiting())));
    status_->setColour(failed ? NembitTheme::warn() : NembitTheme::inkSecondary());
    NembitPlainText::setToolTip(status_, status_->plainText());
    const auto battery = pocket.batteryPercent();
    battery_->setVisible(battery.has_value());
    if (battery) {
        // A charge of 20 percent already warns, 21 does not. The symbol is the same at every
        // level, so its colour and the figure carry the difference.
        const NembitDynamicColour& colour = *battery > 20 ? NembitTheme::inkSecondary() : NembitTheme::warn();
        batteryText_->setPlainText(QString::number(*battery) + QStringLiteral("%"));
        batteryText_->setColour(colour);
        batterySymbol_->setPixmap(NembitSymbol::pixmap(QStringLiteral("battery.75"), colour.current(), 16, devicePixelRatioF()));
    }
    connect_->setText(connected ? QStringLiteral("Reconnect") : QStringLiteral("Scan and connect"));
    refresh_->setEnabled(connected);
    syncAll_->setText(pocket.isAutoSyncing() ? QStringLiteral("Syncing…") : QStringLiteral("Sync all"));
    syncAll_->setEnabled(connected && !pocket.isAutoSyncing());
    if (deleteAfter_->isChecked() != services_.settings->pocketAutoDeleteAfterTransfer())
        deleteAfter_->setChecked(services_.settings->pocketAutoDeleteAfterTransfer());
    // The settings report one last unsaved change, whichever setting it was. The warning belongs
    // to this switch, so a report about another setting hides it.
    const auto& unsaved = services_.settings->lastUnsavedChange();
    const bool switchUnsaved = unsaved && unsaved->setting == "pocketAutoDeleteAfterTransfer";
    deleteAfterUnsaved_->setVisible(switchUnsaved);
    if (switchUnsaved) deleteAfterUnsaved_->setPlainText(QString::fromStdString(unsaved->sentence));
    // Without a queue a default progress stands in, so the activity text is put together the same
    // way in both cases.
    const TranscriptionQueueProgress progress = services_.queue ? services_.queue->progress() : TranscriptionQueueProgress{};
    const auto activity =
        PocketDevicesWording::activityText(pocket.autoSyncStatus(), pocket.copiedCount(), progress,
                                           pocket.lastTransferNote(),
                                           PocketDevicesWording::notCopiedText(pocket.cardFiles(), pocket.notCopied()));
    activity_->setVisible(activity.has_value());
    if (activity) activity_->setPlainText(QString::fromStdString(*activity));
    // The rows are built again only when the list changes; a status change repaints its line alone.
    const bool rebuild = pocket.cardFiles() != shownFiles_;
    // The rows come first, since refreshRows walks rowsById_, which the rebuild fills anew. It has
    // to know about the rebuild because new rows carry no marks.
    if (rebuild) rebuildFileRows();
    refreshRows(rebuild);
}

void DevicesView::refreshRows(bool rebuilt) {
    const auto& deleting = services_.pocket->deletingFileIDs();
    // Applied on every call, so a button comes back when its file leaves the set of running
    // deletions and the row is still there.
    for (auto& [id, row] : rowsById_) row->deleteButton()->setEnabled(!deleting.contains(id));
    const auto& notCopied = services_.pocket->notCopied();
    // An unchanged map may be skipped only while the rows are the same. If a new file joins the
    // list and the failures stay as they were, the row of a failed file has been replaced too and
    // must be marked again.
    if (!rebuilt && notCopied == markedNotCopied_) return;
    markedNotCopied_ = notCopied;
    for (auto& [id, row] : rowsById_) {
        const auto found = notCopied.find(id);
        // Empty texts take away a mark left from an earlier failure.
        if (found == notCopied.end()) row->setMark({}, {});
        else row->setMark(qs(PocketDevicesWording::notCopiedMark), QString::fromStdString(found->second));
    }
}

// Replaces all file rows with new ones from the provider's current list. Marks and disabled
// buttons are lost with the old rows, so refreshRows(true) must follow.
void DevicesView::rebuildFileRows() {
    ++fileRowBuilds_;
    // Kept as a copy: refreshPocket compares the provider's next list with it to decide whether to
    // rebuild.
    shownFiles_ = services_.pocket->cardFiles();
    // The pointers go before the widgets they point to are handed over for deletion.
    rowsById_.clear();
    clearRows(fileRows_);
    files_->setVisible(!shownFiles_.empty());
    fileCount_->setPlainText(QString::number(shownFiles_.size()));
    for (const PocketFile& file : shownFiles_) {
        // The file's name on the card is the card's to choose.
        auto* row = new PocketFileRow(PocketShownName::of(PocketDevicesWording::fileTitle(file)),
                                      PocketShownName::of(PocketDevicesWording::fileDetail(file)), files_);
        QAbstractButton* remove = row->deleteButton();
        remove->setToolTip(qs(PocketDevicesWording::deleteHelp));
        remove->setAccessibleName(qs(PocketDevicesWording::deleteHelp));
        // The file is captured by value, because the loop's reference points into shownFiles_,
        // which the next rebuild overwrites.
        connect(remove, &QAbstractButton::clicked, this, [this, file] { askToDelete(file); });
        fileRows_->addWidget(row);
        // Relies on ids being unique within the list: of two files with one id, only the later row
        // would be found by refreshRows.
        rowsById_[file.id()] = row;
    }
}

// Opens the question and passes the deletion along as its action. That action holds the provider
// and its own copy of the file, not the view or the row, so it still names the right file if the
// rows are rebuilt while the question is open.
void DevicesView::askToDelete(const PocketFile& file) {
    confirmation_ = NembitAlert::confirmDestructive(
        this, qs(PocketDevicesWording::deleteTitle),
        QString::fromStdString(PocketDevicesWording::deleteMessage(file, PlatformWording::deviceName)),
        qs(PocketDevicesWording::deleteButton), [pocket = services_.pocket, file] { pocket->deleteFromCard(file); });
    // confirmation_ is a QPointer and turns null by itself once the box is deleted, which is what
    // deleteConfirmation() relies on.
    confirmation_->setObjectName(QStringLiteral("devicesDeleteConfirmation"));
}

// Scans again each time the page is shown by the program, so drives mounted meanwhile turn up.
// Spontaneous events come from the window system, such as a minimised window being restored, and
// start no scan.
void DevicesView::showEvent(QShowEvent* event) {
    NembitPaper::showEvent(event);
    if (!event->spontaneous()) scanUSBDrives();
}

// Starts a scan and returns at once. The button stays disabled and the old rows stay up until the
// result lands.
void DevicesView::scanUSBDrives() {
    scanning_ = true;
    scan_->setText(QStringLiteral("Scanning…"));
    scan_->setEnabled(false);
    Executor& executor = services_.scanExecutor ? *services_.scanExecutor : Executor::background();
    // The scan outlives the screen when it must; its list lands only while the screen is there.
    QPointer<DevicesView> guard(this);
    // The places are copied into the task, so the worker reads nothing from the view, which may be
    // destroyed while the volumes are being read.
    executor.post([guard, places = services_.usbPlaces] {
        auto files = PocketUSBImporter::scanVolumes(places);
        // The application object is the context instead of the view, which may be gone by now. The
        // queued call runs on the application's thread, where widgets may be touched.
        QMetaObject::invokeMethod(
            qApp,
            [guard, files = std::move(files)]() mutable {
                // Checked on the thread that also destroys the view, so it cannot vanish between
                // this test and the lines below.
                if (!guard) return;
                // Must come before rebuildUSBRows, which builds from usbFiles_.
                guard->usbFiles_ = std::move(files);
                guard->scanning_ = false;
                guard->scan_->setText(QStringLiteral("Scan USB drives"));
                guard->scan_->setEnabled(true);
                guard->rebuildUSBRows();
            },
            Qt::QueuedConnection);
    });
}

// Rebuilds after every scan, without comparing the new list with the old one as the card's files
// do.
void DevicesView::rebuildUSBRows() {
    // Dropped first, so refreshImportButtons cannot reach a button whose row is about to be
    // deleted.
    importButtons_.clear();
    clearRows(usbRows_);
    usbEmpty_->setVisible(usbFiles_.empty());
    usbList_->setVisible(!usbFiles_.empty());
    const QLocale locale;
    for (const USBVolumeAudioFile& file : usbFiles_) {
        const auto [entry, line, texts] = listRow(usbList_, QStringLiteral("devicesUSBRow"));
        // File and volume names are whoever wrote the drive's.
        auto* name = new NembitText(PocketShownName::of(file.fileName), NembitTypeSpec::callout, NembitTheme::ink(), entry);
        name->setSingleLine(true);
        texts->addWidget(name);
        auto* detail = new QHBoxLayout;
        detail->setSpacing(6);
        auto* volume = new NembitText(PocketShownName::of(file.volumeName), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), entry);
        volume->setSingleLine(true);
        detail->addWidget(volume);
        detail->addWidget(new NembitText(QStringLiteral("·"), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), entry));
        // SI units count in thousands, with one decimal: 1,500,000 bytes read as 1.5 MB in an
        // English locale.
        detail->addWidget(new NembitText(locale.formattedDataSize(file.sizeBytes, 1, QLocale::DataSizeSIFormat),
                                         NembitTypeSpec::mono, NembitTheme::inkSecondary(), entry));
        detail->addStretch(1);
        texts->addLayout(detail);
        auto* import = new NembitButton(QStringLiteral("Import"), {NembitButtonStyle::Kind::primary, true}, entry);
        import->setObjectName(QStringLiteral("devicesImport"));
        // Captures a copy of the URL, since usbFiles_ is replaced by the next scan while this row
        // may still be up.
        connect(import, &QAbstractButton::clicked, this, [this, url = file.url] {
            if (services_.coordinator) services_.coordinator->importAudioFiles({url}, std::nullopt);
        });
        line->addWidget(import, 0, Qt::AlignVCenter);
        usbRows_->addWidget(entry);
        importButtons_.push_back(import);
    }
    // New buttons start enabled, so a scan that lands while the coordinator is processing needs
    // this to disable them.
    refreshImportButtons();
}

// A missing coordinator counts as busy, which keeps the buttons disabled for good.
void DevicesView::refreshImportButtons() {
    const bool busy = !services_.coordinator || services_.coordinator->isProcessing();
    for (auto* button : importButtons_) button->setEnabled(!busy);
}

} // namespace nembit
