#include "ui/main/HomeFeedView.h"

#include "ui/main/LibraryLoadingLine.h"

#include "account/AccountManager.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "ai/AIDestinationsInUse.h"
#include "app/TranscriptionEngineMode.h"
#include "ui/chat/ChatParts.h"
#include "ui/chat/ProjectKickoffView.h"

#include "app/AppSettings.h"
#include "app/NetworkAdvice.h"
#include "app/PrivacyPosture.h"
#include "app/Reachability.h"
#include "capture/CaptureCoordinator.h"
#include "library/ClientFolderStore.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingDeletion.h"
#include "library/RecordingStore.h"
#include "base/Text.h"
#include "outputs/ArchiveDestination.h"
#include "sync/account/ArchivedAudio.h"
#include "transcription/TranscriptionQueue.h"
#include "transcription/TranscriptionQueueWording.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitPaper.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitChatThinking.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitPlainText.h"
#include "ui/kit/NembitTagFlow.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitToastView.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/main/FeedBackup.h"
#include "ui/main/ClientFolderSheets.h"
#include "ui/main/NoteRow.h"
#include "ui/main/PreviewPlayer.h"
#include "ui/main/ScreenParts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

namespace nembit {

namespace {

// About two screens of rows; more are made as the list scrolls, a few in each turn of the event loop.
constexpr int kRowsPerStep = 24;
constexpr int kRowsPerTurn = 6;
// The rows below the view stop for the turn once this is spent, so a key or a frame waits for a row
// or two at most: a row made afresh costs a millisecond or more.
constexpr qint64 kRowsTurnNs = 6'000'000;
// The bytes of search texts read in one go between frames, to copy what changed for folding
// elsewhere (or, without a thread for it, to fold here): a millisecond's work or so.
constexpr std::size_t kFoldSlice = std::size_t{2} << 20;
// The time a turn spends searching texts not yet folded, as they are: a search of a large library's
// transcripts takes a few turns, and a frame or a key fits between them.
constexpr std::chrono::milliseconds kSearchSlice{4};

QString qs(const std::string& text) { return QString::fromStdString(text); }


// The client's colour square beside the title.
class Swatch : public QWidget {
public:
    explicit Swatch(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }
    void setColour(QColor colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 1.5, 1.5);
        painter.fillPath(path, colour_);
    }

private:
    QColor colour_;
};

QColor folderColour(const ClientFolder& folder) {
    if (const auto rgb = colorFromHex(folder.colourHex)) return QColor::fromRgbF(rgb->red, rgb->green, rgb->blue);
    return NembitTheme::ink();
}


// Holds a layout still while widgets in it are shown, hidden or filled in: each of those would
// otherwise lay out the whole list again. Laid out once when let go, and the scroll area it lies in
// told its new height then, so the frame that shows the list has the scroll bar that goes with it.
class HeldLayout {
public:
    HeldLayout(QLayout* layout, QScrollArea* area)
        : layout_(layout), area_(area), held_(layout->isEnabled()) {
        layout_->setEnabled(false);
    }
    ~HeldLayout() {
        if (!held_) return;
        layout_->setEnabled(true);
        layout_->activate();
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(area_, &request);
    }
    HeldLayout(const HeldLayout&) = delete;
    HeldLayout& operator=(const HeldLayout&) = delete;

private:
    QLayout* layout_;
    QScrollArea* area_;
    bool held_;
};

} // namespace

// A day's title over its rows and the ink rule under it, 24 points below the day before.
class DayHeading : public QWidget {
public:
    DayHeading(const QString& title, QWidget* parent) : QWidget(parent) {
        column_ = new QVBoxLayout(this);
        column_->setSpacing(0);
        label_ = new NembitSectionLabel(title, this);
        label_->setObjectName(QStringLiteral("dayTitle"));
        // A day's title fits one line; one that may wrap would have the whole list laid out by its width.
        label_->textView()->setSingleLine(true);
        column_->addWidget(label_);
        setFirst(false);
    }
    QString title() const { return label_->textView()->plainText(); }
    void setTitle(const QString& title) {
        if (title == this->title()) return;
        label_->textView()->setPlainText(title);
        label_->setAccessibleName(title);
    }
    void setFirst(bool first) { column_->setContentsMargins(0, first ? 0 : 24, 0, 8 + 1); }
    // The start of the day it heads.
    Date day() const { return day_; }
    void setDay(Date day) { day_ = day; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(0, height() - 1, width(), 1), QColor(NembitTheme::ink()));
    }

private:
    QVBoxLayout* column_;
    NembitSectionLabel* label_;
    Date day_;
};

HomeFeedView::HomeFeedView(LibraryServices services, std::optional<Uuid> folderId, QString folderTitle,
                                 Actions actions, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), folderId_(folderId), folderTitle_(std::move(folderTitle)),
      actions_(std::move(actions)), model_(nullptr, services_.background), syncResult_(*services_.clock) {
    setObjectName(QStringLiteral("HomeFeedView"));
    refreshLater_ = new Deferred([this] { refresh(); }, this);
    // Typing and the filter redo only the list; keystrokes that come faster than that are taken together.
    queryLater_ = new Deferred([this] { refreshQuery(); }, this);
    // The search texts are folded once the feed is on screen and again after the recordings change (once
    // for changes that come together), so no keystroke waits for them.
    foldLater_ = new QTimer(this);
    foldLater_->setSingleShot(true);
    connect(foldLater_, &QTimer::timeout, this, [this] {
        // A slice at a time, so the window paints and takes keys in between; a search answered
        // meanwhile from the texts as they were is asked again.
        switch (model_.prepareSearchSome(services_.store->recordings(), kFoldSlice)) {
        case HomeFeedModel::Preparation::reading:
            foldLater_->start(0);
            break;
        case HomeFeedModel::Preparation::folding:
            break;
        case HomeFeedModel::Preparation::ready:
            if (model_.answeredEarly()) queryLater_->schedule();
            break;
        }
    });
    // A search with texts left to look through goes on a slice a turn, and shows its answer once it has it whole.
    setSearchSlice(kSearchSlice);
    model_.setPendingTranscripts([store = services_.store](const Uuid& id) { return store->pendingTranscript(id); });
    model_.setChanges([store = services_.store] { return store->changeCount(); },
                      [store = services_.store](const Uuid& id) { return store->changedAt(id); });
    model_.setScanning(services_.search, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    searchLater_ = new Deferred([this] {
        if (model_.searchSome(services_.store->recordings(), searchSlice_)) refreshQuery();
        else if (model_.canSearchMore()) searchLater_->schedule();
    }, this);
    // Transcripts read elsewhere come back here.
    model_.setOnSearchProgress([this] { searchLater_->schedule(); });
    // What is folded so far answers the search at once; what changed meanwhile is read next.
    model_.setOnProgress([this](bool folded) {
        if (folded && model_.answeredEarly()) queryLater_->schedule();
        foldLater_->start(0);
    });
    preview_ = new PreviewPlayer(*services_.store, services_.archiveHolds, services_.downloadArchived, this);

    auto* screen = new QHBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);
    auto* main = new QWidget(this);
    mainColumn_ = new QVBoxLayout(main);
    mainColumn_->setContentsMargins(32, 24, 32, 0);
    mainColumn_->setSpacing(16);
    screen->addWidget(main, 1);

    // 1. Network.
    networkNotice_ = new NembitNotice(QString(), NembitNotice::Tone::warn, QStringLiteral("wifi.slash"), nullptr, main);
    mainColumn_->addWidget(networkNotice_);

    // 2. Header: title block and actions.
    auto* header = new QHBoxLayout;
    header_ = header;
    header->setSpacing(12);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    swatch_ = new Swatch(main);
    // The client's colour is said by the title beside it.
    NembitAccessibility::hide(swatch_);
    title_ = new NembitText(folderTitle_, NembitTypeSpec::title, NembitTheme::ink(), main);
    title_->setWordWrap(true);
    title_->setMaximumLines(2);
    titleLine->addWidget(swatch_, 0, Qt::AlignVCenter);
    titleLine->addWidget(title_, 1);
    titleBlock->addLayout(titleLine);
    auto* subtitle = new QHBoxLayout;
    subtitle->setSpacing(8);
    count_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), main);
    length_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), main);
    privacy_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), main);
    for (NembitText* piece : {count_, length_, privacy_}) {
        piece->setSingleLine(true);
        piece->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    }
    subtitle->addWidget(count_);
    lengthDot_ = new NembitText(QStringLiteral("\u00B7"), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), main);
    subtitle->addWidget(lengthDot_);
    subtitle->addWidget(length_);
    subtitle->addWidget(new NembitText(QStringLiteral("\u00B7"), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), main));
    subtitle->addWidget(privacy_);
    subtitle->addStretch(1);
    titleBlock->addLayout(subtitle);
    header->addLayout(titleBlock, 1);
    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    const NembitButtonStyle quiet{NembitButtonStyle::Kind::quiet, true};
    dictate_ = new NembitButton(QStringLiteral("Dictate"), quiet, main);
    dictate_->setSystemImage(QStringLiteral("mic"));
    dictate_->setToolTip(QStringLiteral("Quick dictation (Ctrl+Shift+D)"));
    import_ = new NembitButton(QStringLiteral("Import"), quiet, main);
    import_->setSystemImage(QStringLiteral("square.and.arrow.down"));
    sync_ = new NembitButton(QStringLiteral("Sync"), quiet, main);
    sync_->setSystemImage(QStringLiteral("arrow.clockwise"));
    sync_->setReservedCaptions({{QStringLiteral("Sync"), QStringLiteral("arrow.clockwise")},
                                {QStringLiteral("Syncing\u2026"), QStringLiteral("arrow.clockwise")}});
    for (NembitButton* button : {dictate_, import_, sync_}) button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    actionRow->addWidget(dictate_);
    actionRow->addWidget(import_);
    actionRow->addWidget(sync_);
    actionRow->addStretch(0);
    header->addLayout(actionRow);
    mainColumn_->addLayout(header);
    connect(dictate_, &QAbstractButton::clicked, this, [this] {
        if (services_.openWindow) services_.openWindow(QStringLiteral("dictation"));
    });
    connect(import_, &QAbstractButton::clicked, this, [this] { importAudio(); });
    connect(sync_, &QAbstractButton::clicked, this, [this] { syncAndBackUp(); });

    // 3. Client header.
    clientHeader_ = new QWidget(main);
    new QVBoxLayout(clientHeader_);
    clientHeader_->layout()->setContentsMargins(0, 0, 0, 0);
    clientHeader_->layout()->setSpacing(8);
    mainColumn_->addWidget(clientHeader_);

    // 4. Search row.
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    search_ = new NembitSearchField(qs(std::string(NotesSearch::placeholder)), QString(), main);
    filter_ = new MenuButton(QStringLiteral("Filter"), QStringLiteral("line.3.horizontal.decrease"), main);
    filter_->setToolTip(QStringLiteral("Show all notes, or only meetings, technical work or starred notes"));
    filter_->button()->setAccessibleName(QStringLiteral("Filter"));
    // The field keeps its own height whatever room the column has.
    search_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(filter_);
    mainColumn_->addLayout(searchRow);
    connect(search_, &NembitSearchField::textChanged, this, [this](const QString& text) { setSearchText(text); });
    connect(filter_->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = filter_->menu();
        menu->clear();
        for (std::size_t c = 0; c < 4; ++c) {
            const NotesCategory category(NotesCategory::allCases[c]);
            QAction* item = menu->addAction(qs(HomeFeed::categoryItemText(category, model_.categoryCounts()[c])));
            if (category == category_) item->setIcon(NembitSymbol::icon(QStringLiteral("checkmark"), NembitTheme::ink()));
            connect(item, &QAction::triggered, this, [this, category] { setCategory(category); });
        }
    });

    // 5. The queue; 6. the sync line; 7. the preview problem.
    queueNotice_ = new NembitNotice(QString(), NembitNotice::Tone::neutral, QStringLiteral("waveform"), nullptr, main);
    mainColumn_->addWidget(queueNotice_);
    syncLine_ = new QWidget(main);
    syncLineLayout_ = new QVBoxLayout(syncLine_);
    syncLineLayout_->setContentsMargins(-16, 0, -16, 0);
    mainColumn_->addWidget(syncLine_);
    auto* dismiss = new QToolButton(main);
    dismiss->setAutoRaise(true);
    dismiss->setIcon(NembitSymbol::icon(QStringLiteral("xmark"), NembitTheme::inkSecondary()));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    previewNotice_ = new NembitNotice(QString(), NembitNotice::Tone::warn, QStringLiteral("exclamationmark.triangle"),
                                      dismiss, main);
    mainColumn_->addWidget(previewNotice_);
    connect(dismiss, &QToolButton::clicked, this, [this] { preview_->setProblem(std::nullopt); });

    // 8. The list or the empty state.
    scroll_ = new QScrollArea(main);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    listBody_ = new QWidget;
    listBody_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listBody_);
    list_->setContentsMargins(0, 0, 0, 20);
    list_->setSpacing(0);
    list_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(listBody_);
    // The scroll area fills its content by default; the page shows through instead.
    listBody_->setAutoFillBackground(false);
    mainColumn_->addWidget(scroll_, 1);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillViewport(); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fillViewport(); });
    // A list made again first shows what fits the view; the rows below follow once that frame is
    // painted, a few in each turn of the event loop.
    fillLater_ = new Deferred([this] {
        if (fillAfterPaint_ || !wantsRows()) return;
        appendRows(kRowsPerTurn, QWIDGETSIZE_MAX, true);
        fillViewport();
    }, this);
    spareLater_ = new Deferred([this] { makeSpareRow(); }, this);
    scroll_->viewport()->installEventFilter(this);

    empty_ = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->setSpacing(12);
    emptyColumn->setAlignment(Qt::AlignCenter);
    auto* emptySymbol = new QLabel(empty_);
    emptySymbol->setObjectName(QStringLiteral("emptySymbol"));
    emptySymbol->setAlignment(Qt::AlignCenter);
    emptyTitle_ = new NembitText(QString(), NembitTypeSpec::title3, NembitTheme::ink(), empty_);
    // As wide as the column, so it takes a second line only where the column is narrower than it.
    emptyTitle_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    emptyMessage_ = new NembitText(QString(), NembitTypeSpec::callout, NembitTheme::inkSecondary(), empty_);
    emptyMessage_->setWordWrap(true);
    emptyMessage_->setAlignment(Qt::AlignCenter);
    emptyMessage_->setMaximumWidth(420);
    // Room for the longest message wrapped in a narrow window.
    emptyMessage_->setMinimumHeight(int(4 * 1.35 * NembitTypeSpec::callout.size) + 4);
    emptyActions_ = new QWidget(empty_);
    auto* emptyButtons = new QHBoxLayout(emptyActions_);
    emptyButtonsLayout_ = emptyButtons;
    emptyButtons->setContentsMargins(0, 8, 0, 0);
    emptyButtons->setSpacing(8);
    auto* first = new NembitButton(QString(), {NembitButtonStyle::Kind::primary, false}, emptyActions_);
    auto* second = new NembitButton(QStringLiteral("Record a meeting"), {NembitButtonStyle::Kind::quiet, false}, emptyActions_);
    for (NembitButton* button : {first, second}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        emptyButtons->addWidget(button);
    }
    emptyButtons_ = {first, second};
    emptyColumn->addWidget(emptySymbol, 0, Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle_);
    emptyColumn->addWidget(emptyMessage_);
    emptyColumn->addWidget(emptyActions_, 0, Qt::AlignCenter);
    // The empty state scrolls where the window is too short for it, rather than squeezing its buttons.
    emptyScroll_ = paperScrollArea(empty_, main);
    mainColumn_->addWidget(emptyScroll_, 1);
    // In the list's place while a search has texts left to look through, or waits for the library; as still
    // as the line that says the library is opening, so the frames it takes are the ones that change it.
    searchingLine_ = new QWidget(main);
    auto* searchingColumn = new QVBoxLayout(searchingLine_);
    searchingColumn->setContentsMargins(0, 8, 0, 0);
    auto* searchingText =
        new NembitText(QStringLiteral("Searching\u2026"), NembitTypeSpec::callout, NembitTheme::inkSecondary(), searchingLine_);
    searchingText->setSingleLine(true);
    searchingColumn->addWidget(searchingText);
    searchingColumn->addStretch(1);
    mainColumn_->addWidget(searchingLine_, 1);
    searchingLine_->hide();
    connect(first, &QAbstractButton::clicked, this, [this] {
        if (folder()) showAddRecordings();
        else if (services_.openWindow) services_.openWindow(QStringLiteral("dictation"));
    });
    connect(second, &QAbstractButton::clicked, this, [this] {
        if (actions_.onOpenStudio) actions_.onOpenStudio();
    });

    // The side column: today's calendar.
    side_ = new SidePane(260, this);
    calendarCard_ = buildCalendarCard();
    side_->column()->addWidget(calendarCard_);
    side_->column()->addStretch(1);
    screen->addWidget(side_);

    // Everything the feed shows follows the stores.
    connections_.push_back(services_.store->recordingsChanged.connect([this] {
        model_.recordingsChanged();
        scheduleRefresh();
        foldLater_->start(0);
    }));
    connections_.push_back(services_.store->loadingChanged.connect([this] { scheduleRefresh(); }));
    connections_.push_back(services_.folders->foldersChanged.connect([this] { scheduleRefresh(); }));
    if (services_.tracker) connections_.push_back(services_.tracker->willChange.connect([this] { scheduleRefresh(); }));
    if (services_.coordinator)
        connections_.push_back(services_.coordinator->changed.connect([this] {
            // The row and the card follow whether a recording runs, starts or is processed, not its clock.
            const CaptureCoordinator& c = *services_.coordinator;
            const int state = int(c.isRecording()) | int(c.isStartingRecording()) << 1 | int(c.isProcessing()) << 2;
            if (state == coordinatorState_) return;
            coordinatorState_ = state;
            refreshActionRow();
            refreshCalendarCard();
        }));
    if (services_.queue)
        connections_.push_back(services_.queue->changed.connect([this] {
            refreshNotices();
            scheduleRefresh();
        }));
    if (services_.reachability) {
        connections_.push_back(services_.reachability->statusChanged.connect([this](NetworkStatus) { refreshNotices(); }));
        services_.reachability->start();
    }
    connections_.push_back(services_.settings->changed.connect([this](std::string_view) { scheduleRefresh(); }));
    // The privacy line follows keys, answers about sending and the account.
    if (services_.consent) connections_.push_back(services_.consent->changed.connect([this] { refreshHeader(); }));
    if (services_.aiConnections)
        connections_.push_back(services_.aiConnections->changed.connect([this] { refreshHeader(); }));
    if (services_.account) connections_.push_back(services_.account->changed.connect([this] { refreshHeader(); }));
    connections_.push_back(syncResult_.changed.connect([this] { refreshSyncLine(); }));
    connect(preview_, &PreviewPlayer::changed, this, [this] { scheduleRefresh(); });
    // A fetch from the archive, started here or on the recording's screen, marks its row while it runs.
    if (services_.archivedAudio)
        connections_.push_back(services_.archivedAudio->changed.connect([this] { scheduleRefresh(); }));

    refresh();
    if (services_.settings->calendarMatching()) loadUpcomingMeeting();
    foldLater_->start(0);
}

HomeFeedView::~HomeFeedView() { *alive_ = false; }

AddRecordingsSheet* HomeFeedView::addRecordingsSheet() const { return addSheet_; }

std::optional<ClientFolder> HomeFeedView::folder() const { return services_.folders->folder(folderId_); }

void HomeFeedView::setFolder(std::optional<Uuid> folderId, QString folderTitle) {
    folderId_ = folderId;
    folderTitle_ = std::move(folderTitle);
    refresh();
}

void HomeFeedView::setSearchText(const QString& text) {
    if (text == searchText_) return;
    searchText_ = text;
    if (search_->text() != text) search_->setText(text);
    queryLater_->schedule();
}

void HomeFeedView::setCategory(NotesCategory category) {
    category_ = category;
    queryLater_->schedule();
}

void HomeFeedView::setSearchSlice(std::chrono::nanoseconds slice) {
    searchSlice_ = slice;
    model_.setSearchSlice(slice);
}

void HomeFeedView::refreshQuery() {
    model_.rebuild(services_.store->recordings(), folderId_, searchText_.toStdString(), category_, days_,
                   services_.clock->now(), false);
    filter_->setText(qs(HomeFeed::filterLabel(category_)));
    filter_->button()->setAccessibleName(qs(HomeFeed::filterAccessibilityLabel(category_)));
    refreshList();
}

void HomeFeedView::scheduleRefresh() {
    refreshLater_->schedule();
}

void HomeFeedView::refresh() {
    const Date now = services_.clock->now();
    model_.rebuild(services_.store->recordings(), folderId_, searchText_.toStdString(), category_, days_, now, false);
    refreshHeader();
    refreshClientHeader();
    refreshActionRow();
    refreshNotices();
    refreshSyncLine();
    refreshList();
    refreshCalendarCard();
}

void HomeFeedView::refreshHeader() {
    const auto client = folder();
    swatch_->setVisible(client.has_value());
    if (client) static_cast<Swatch*>(swatch_)->setColour(folderColour(*client));
    title_->setPlainText(folderTitle_);
    // While the library is read there is nothing to count yet.
    const bool loading = services_.store->isLoading();
    count_->setPlainText(loading ? QString::fromUtf8(LibraryLoadingLine::kText)
                                 : qs(HomeFeed::noteCount(model_.scoped().size())));
    length_->setPlainText(loading ? QString() : qs(HomeFeed::compactDuration(HomeFeed::totalDuration(model_.scoped()))));
    length_->setVisible(!loading);
    lengthDot_->setVisible(!loading);
    const bool archives = archiveDestination::isConfigured(archiveDestination::current(*services_.settings, *services_.account));
    const PrivacyPosture posture = PrivacyPosture::make(services_.settings->teamsWebhookUrl(), archives,
                                                        aiDestinationCount(), services_.syncOn && services_.syncOn());
    privacy_->setPlainText(qs(posture.statusLine()));
    privacy_->setToolTip(qs(posture.detail()));
    filter_->setText(qs(HomeFeed::filterLabel(category_)));
    filter_->button()->setAccessibleName(qs(HomeFeed::filterAccessibilityLabel(category_)));
}

int HomeFeedView::aiDestinationCount() const {
    if (!services_.consent || !services_.aiConnections) return 0;
    const std::string& engine = services_.settings->transcriptionEngine();
    // The key is read only when the engine that uses it is chosen.
    const bool elevenLabs = transcriptionEngineMode::fromRawValue(engine) == TranscriptionEngineMode::elevenLabs &&
                            services_.hasElevenLabsKey && services_.hasElevenLabsKey();
    return int(AIDestinationsInUse::current(*services_.consent, *services_.aiConnections,
                                            {engine, elevenLabs, services_.account && services_.account->isSignedIn()})
                   .size());
}

QString HomeFeedView::subtitleText() const {
    QString text = count_->plainText() + QStringLiteral(" \u00B7 ");
    if (!length_->isHidden()) text += length_->plainText() + QStringLiteral(" \u00B7 ");
    return text + privacy_->plainText();
}

void HomeFeedView::refreshActionRow() {
    const auto client = folder();
    NembitPlainText::setToolTip(import_, client ? QStringLiteral("Import an audio file into ") + qs(client->name) + QStringLiteral(" (Ctrl+I)")
                               : QStringLiteral("Import an audio file (Ctrl+I)"));
    const CaptureCoordinator* coordinator = services_.coordinator;
    import_->setEnabled(coordinator && !coordinator->isRecording() && !coordinator->isProcessing());
    sync_->setEnabled(!isSyncing_);
    sync_->setText(isSyncing_ ? QStringLiteral("Syncing\u2026") : QStringLiteral("Sync"));
}

void HomeFeedView::refreshClientHeader() {
    auto* column = static_cast<QVBoxLayout*>(clientHeader_->layout());
    const NembitKeepFocus kept(clientHeader_);
    clearLayoutLater(column);
    const auto client = folder();
    clientHeader_->setVisible(client.has_value());
    if (!client) return;
    if (client->notes && !client->notes->empty()) {
        auto* notes = new NembitText(qs(*client->notes), NembitTypeSpec::body, NembitTheme::inkSecondary(), clientHeader_);
        notes->setWordWrap(true);
        column->addWidget(notes);
    }
    // The actions go onto another line where the column is narrow, and a long client name shortens its
    // button to the line rather than widening the window; the name shows whole when hovered.
    auto* actions = new NembitTagFlow(8);
    auto* ask = new NembitButton(QStringLiteral("Ask about ") + qs(client->name), {NembitButtonStyle::Kind::primary, true},
                                 clientHeader_);
    ask->setObjectName(QStringLiteral("askClient"));
    ask->setSystemImage(QStringLiteral("sparkles"));
    auto* start = new NembitButton(QStringLiteral("Start project"), {NembitButtonStyle::Kind::quiet, true}, clientHeader_);
    start->setObjectName(QStringLiteral("startProject"));
    start->setSystemImage(QStringLiteral("arrow.up.forward.app"));
    auto* add = new NembitButton(QStringLiteral("Add recordings"), {NembitButtonStyle::Kind::quiet, true}, clientHeader_);
    add->setObjectName(QStringLiteral("addRecordings"));
    add->setSystemImage(QStringLiteral("plus"));
    auto* more = new MenuButton(QStringLiteral("More"), QStringLiteral("ellipsis"), clientHeader_);
    more->setObjectName(QStringLiteral("moreClient"));
    more->button()->setAccessibleName(QStringLiteral("More for ") + qs(client->name));
    const ClientFolder value = *client;
    connect(more->menu()->addAction(QStringLiteral("Edit client\u2026")), &QAction::triggered, this, [this, value] {
        if (actions_.onEditClient) actions_.onEditClient(value);
    });
    more->menu()->addSeparator();
    connect(more->menu()->addAction(QStringLiteral("Delete client\u2026")), &QAction::triggered, this, [this, value] {
        if (actions_.onDeleteClient) actions_.onDeleteClient(value);
    });
    connect(ask, &QAbstractButton::clicked, this, [this, value] {
        if (actions_.onAskClient) actions_.onAskClient(value);
    });
    connect(start, &QAbstractButton::clicked, this, [this, value] { openKickoff(value); });
    connect(add, &QAbstractButton::clicked, this, [this] { showAddRecordings(); });
    for (QWidget* button : {static_cast<QWidget*>(start), static_cast<QWidget*>(add), static_cast<QWidget*>(more)})
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ask->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    NembitPlainText::setToolTip(ask, ask->text());
    actions->addWidget(ask);
    actions->addWidget(start);
    actions->addWidget(add);
    actions->addWidget(more);
    column->addLayout(actions);
    if (client->customWords && !client->customWords->empty()) {
        QStringList words;
        for (const auto& word : *client->customWords) words << qs(word);
        auto* vocabulary = new NembitText(QStringLiteral("Vocabulary: ") + words.join(QStringLiteral(", ")),
                                          NembitTypeSpec::footnote, NembitTheme::inkTertiary(), clientHeader_);
        vocabulary->setObjectName(QStringLiteral("vocabulary"));
        vocabulary->setSingleLine(true);
        NembitPlainText::setToolTip(vocabulary, words.join(QStringLiteral(", ")));
        column->addWidget(vocabulary);
    }
    showLaidOut(column);
}

void HomeFeedView::refreshNotices() {
    std::optional<std::string> offline;
    if (services_.reachability) offline = NetworkAdvice::message(services_.reachability->status());
    networkNotice_->setVisible(offline.has_value());
    if (offline) networkNotice_->setText(qs(*offline));
    std::optional<std::string> queued;
    if (services_.queue) {
        queued = TranscriptionQueueWording::summary(services_.queue->progress());
        // Recordings the queue gave up on at launch wait for the user, who is told so.
        if (auto givenUp = TranscriptionQueueWording::givenUp(static_cast<long long>(services_.queue->givenUp().size())))
            queued = queued ? *queued + " " + *givenUp : *givenUp;
    }
    queueNotice_->setVisible(queued.has_value());
    if (queued) queueNotice_->setText(qs(*queued));
    previewNotice_->setVisible(preview_->problem().has_value());
    if (preview_->problem()) previewNotice_->setText(*preview_->problem());
}

void HomeFeedView::refreshSyncLine() {
    clearLayoutLater(syncLineLayout_);
    if (isSyncing_ && syncStatus_) {
        syncLineLayout_->addWidget(new NembitChatThinking(*syncStatus_, syncLine_));
    } else if (const auto& toast = syncResult_.current()) {
        syncLineLayout_->addWidget(new NembitToastView(*toast, [this] { syncResult_.dismiss(); }, syncLine_));
    }
    showLaidOut(syncLineLayout_);
    syncLine_->setVisible(syncLineLayout_->count() > 0);
}

NoteRow::Inputs HomeFeedView::rowInputs(const AudioRecordingSession& recording) const {
    NoteRow::Inputs inputs;
    if (!folderId_)
        if (const auto client = services_.folders->folder(recording.clientFolderId)) inputs.folderName = qs(client->name);
    if (services_.tracker)
        if (const auto stage = services_.tracker->stage(recording.id)) {
            inputs.processingStage = qs(*stage);
            const auto queued = services_.queue ? services_.queue->stage(recording.id) : std::nullopt;
            inputs.isWaitingStage = queued == TranscriptionQueue::Stage::waiting ||
                                    queued == TranscriptionQueue::Stage::waitingForModel;
        }
    inputs.isPlaying = preview_->playingId() == recording.id;
    inputs.clockText = qs(days_.clockText(recording.createdAt));
    inputs.durationText = qs(HomeFeed::rowDuration(recording.duration));
    inputs.isDownloading = services_.archivedAudio && services_.archivedAudio->downloading().count(recording.id) > 0;
    return inputs;
}

// Everything a row shows: a row whose text is unchanged is kept when the list is made again.
static QString rowSignature(const AudioRecordingSession& r, const NoteRow::Inputs& in) {
    return QStringList{QString::fromStdString(r.title), QString::fromStdString(r.sourceDeviceName),
                       in.folderName.value_or(QString()), in.processingStage.value_or(QStringLiteral("\x01")),
                       in.clockText, in.durationText,
                       QString::number(int(r.isStarred) | int(r.isSyncedToR2) << 1 | int(r.isDispatchedToTeams) << 2 |
                                       int(in.isPlaying) << 3 | int(in.isDownloading) << 4 | int(in.isWaitingStage) << 5)}
        .join(QChar(0x1F));
}

// Fills a row in with the recording, unless it shows it as it stands already.
static void fill(NoteRow* row, const AudioRecordingSession& recording, const NoteRow::Inputs& inputs,
                 const QString& signature) {
    // Two recordings can look alike (a weekly meeting at the same time of day): the row takes the id too.
    if (row->recordingId() == recording.id && row->property("signature").toString() == signature) return;
    row->setRecording(recording, inputs);
    row->setProperty("signature", signature);
}

NoteRow* HomeFeedView::placeRow(const AudioRecordingSession& recording) {
    const NoteRow::Inputs inputs = rowInputs(recording);
    const QString signature = rowSignature(recording, inputs);
    const std::size_t at = listed_.size();
    NoteRow* row = nullptr;
    if (at < before_.size() && (row = dynamic_cast<NoteRow*>(before_[at]))) {
        before_[at] = nullptr;
    } else if (!spareRows_.empty()) {
        row = spareRows_.back();
        spareRows_.pop_back();
    }
    if (row) {
        fill(row, recording, inputs, signature);
        listed_.push_back(row);
        return row;
    }
    row = makeRow(recording, inputs);
    row->setProperty("signature", signature);
    listed_.push_back(row);
    return row;
}

NoteRow* HomeFeedView::makeRow(const AudioRecordingSession& recording, const NoteRow::Inputs& inputs) {
    NoteRow::Actions rowActions{
        [this](const Uuid& id) {
            if (const auto* current = services_.store->recording(id); current && actions_.onSelectRecording)
                actions_.onSelectRecording(*current);
        },
        [this](const Uuid& id) {
            if (const auto* current = services_.store->recording(id)) preview_->toggle(*current);
        },
        [this](const Uuid& id) { services_.store->toggleStar(id); },
    };
    auto* row = new NoteRow(recording, inputs, std::move(rowActions), listBody_);
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, this, [this, row](const QPoint& at) {
        if (const auto* current = services_.store->recording(row->recordingId())) {
            QMenu* menu = rowContextMenu(*current);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(row->mapToGlobal(at));
        }
    });
    return row;
}

void HomeFeedView::makeSpareRow() {
    // Rows made afresh cost a millisecond or two each: made in the turns the loop spends waiting for the
    // library, the first list only fills them in, and takes no frame's worth of time when it arrives.
    if (!services_.store->isLoading() || !listed_.empty()) return;
    // A row's first drawing and the scroll bar's take a turn each, after the first row is made.
    if (!spareRows_.empty() && offScreenDrawings_ < 2) {
        if (offScreenDrawings_++ == 0) drawRowOffScreen(spareRows_.front());
        else drawScrollBarOffScreen();
        spareLater_->schedule();
        return;
    }
    const int rowHeight = spareRows_.empty() ? 0 : spareRows_.front()->sizeHint().height();
    const std::size_t wanted =
        rowHeight <= 0 ? 1 : std::size_t(std::clamp(scroll_->viewport()->height() / rowHeight + 2, 1, kRowsPerStep));
    if (spareRows_.size() >= wanted) return;
    NoteRow* row = makeRow(AudioRecordingSession{}, NoteRow::Inputs{});
    row->ensurePolished();
    row->sizeHint();
    spareRows_.push_back(row);
    spareLater_->schedule();
}

static void drawOffScreen(QWidget& widget, qreal ratio) {
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
}

void HomeFeedView::drawRowOffScreen(NoteRow* row) {
    const qreal ratio = devicePixelRatioF();
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 abcdefghijklmnopqrstuvwxyz ():-,.'");
    for (const bool starred : {false, true}) {
        AudioRecordingSession sample;
        const QString half = starred ? letters.mid(letters.size() / 2) : letters.left(letters.size() / 2);
        sample.title = half.toStdString();
        sample.sourceDeviceName = letters.toStdString();
        sample.isStarred = starred;
        NoteRow::Inputs inputs;
        inputs.clockText = QStringLiteral("01:23 45:67 89");
        inputs.durationText = QStringLiteral("secs min hr");
        row->setRecording(sample, inputs);
        row->resize(std::max(listBody_->width(), 600), row->sizeHint().height());
        drawOffScreen(*row, ratio);
    }
}

void HomeFeedView::drawScrollBarOffScreen() {
    // The scroll bar first shows with the list; its groove and handle are drawn into caches the first time.
    QScrollBar bar(Qt::Vertical);
    bar.setPalette(scroll_->verticalScrollBar()->palette());
    bar.setRange(0, 100 * scroll_->viewport()->height());
    bar.setPageStep(scroll_->viewport()->height());
    bar.resize(scroll_->verticalScrollBar()->sizeHint().width(), scroll_->viewport()->height());
    drawOffScreen(bar, devicePixelRatioF());
}

DayHeading* HomeFeedView::placeHeading(const QString& title, Date day, bool first) {
    const std::size_t at = listed_.size();
    DayHeading* heading = nullptr;
    if (at < before_.size() && (heading = dynamic_cast<DayHeading*>(before_[at]))) {
        before_[at] = nullptr;
        heading->setTitle(title);
    } else if (!spareHeadings_.empty()) {
        heading = spareHeadings_.back();
        spareHeadings_.pop_back();
        heading->setTitle(title);
    } else {
        heading = new DayHeading(title, listBody_);
    }
    heading->setDay(day);
    heading->setFirst(first);
    listed_.push_back(heading);
    return heading;
}

void HomeFeedView::refreshList() {
    // The store changed and the whole screen is about to be made again: the list stays as it is until then.
    if (refreshLater_->isPending()) return;
    // A search whose texts are not all looked through yet has no answer to show, rows or none.
    const bool loading = services_.store->isLoading();
    const bool searching = model_.searching() || (loading && !text::trimmed(searchText_.toStdString()).empty());
    if (model_.canSearchMore()) searchLater_->schedule();
    const Asked asked{searchText_, folderId_, category_};
    keepingAnswer_ = searching && answerShown_ == asked;
    // A kept answer none of whose rows is left has nothing to show until the new one is whole.
    if (keepingAnswer_ && refreshKeptAnswer()) return;
    keepingAnswer_ = false;
    answerShown_ = searching ? std::nullopt : std::optional<Asked>(asked);
    const HeldLayout held(list_, scroll_);
    // The list is made again in the widgets it has, each filled in at its place.
    before_ = std::move(listed_);
    listed_.clear();
    built_.clear();
    builtCount_ = 0;
    totalRows_ = 0;
    fillAfterPaint_ = false;
    if (!searching)
        for (const auto& group : model_.dayGroups()) totalRows_ += group.items.size();
    const bool hasRows = totalRows_ > 0;
    // An empty list while the library is read is no empty library; the list's place stays taken.
    const bool empty = !searching && !hasRows && !loading;
    const bool listShown = !searching && !empty;
    // A list coming back shows once its rows are in it: each row shown on screen by itself has the
    // toolkit ask the window system where the pointer is, a round trip that a busy computer makes slow.
    const bool showListLast = listShown && scroll_->isHidden();
    searchingLine_->setVisible(searching);
    if (!showListLast) scroll_->setVisible(listShown);
    emptyScroll_->setVisible(empty);
    if (empty) {
        const auto state = HomeFeed::emptyState(model_.scoped().size(), folder().has_value(), searchText_.toStdString());
        empty_->findChild<QLabel*>(QStringLiteral("emptySymbol"))
            ->setPixmap(NembitSymbol::pixmap(qs(state.symbol), NembitTheme::inkTertiary(), 34, devicePixelRatioF()));
        emptyTitle_->setPlainText(qs(state.title));
        emptyMessage_->setPlainText(qs(state.message));
        emptyActions_->setVisible(state.actions != HomeFeed::EmptyState::Actions::none);
        const bool client = state.actions == HomeFeed::EmptyState::Actions::client;
        emptyButtons_[0]->setText(client ? QStringLiteral("Add recordings") : QStringLiteral("Start a quick dictation"));
        emptyButtons_[0]->setEnabled(!client || !services_.store->recordings().empty());
        NembitPlainText::setToolTip(emptyButtons_[1], client ? QStringLiteral("Record into ") + qs(folder()->name) : QString());
    } else if (hasRows) {
        // Hidden, the list is not laid out to its place yet; the feed's own height is at least its height.
        appendRows(kRowsPerStep, showListLast ? height() : scroll_->viewport()->height());
        fillAfterPaint_ = builtCount_ < totalRows_;
    }
    // What the list no longer shows waits, hidden, for a later list; a few of each kind are enough.
    for (QWidget* widget : before_) {
        if (!widget) continue;
        widget->hide();
        if (auto* row = dynamic_cast<NoteRow*>(widget)) spareRows_.push_back(row);
        else spareHeadings_.push_back(static_cast<DayHeading*>(widget));
    }
    before_.clear();
    layOutList();
    if (showListLast) scroll_->setVisible(true);
    // What now stands in the list's place takes that place before it is painted: left to the layout's turn, the
    // searching line shows first where it last stood, beside a list that has gone since.
    mainColumn_->activate();
    while (spareRows_.size() > std::size_t(kRowsPerStep)) {
        spareRows_.back()->deleteLater();
        spareRows_.pop_back();
    }
    while (spareHeadings_.size() > std::size_t(kRowsPerStep)) {
        spareHeadings_.back()->deleteLater();
        spareHeadings_.pop_back();
    }
}

bool HomeFeedView::refreshKeptAnswer() {
    if (listed_.empty()) return true;
    const HeldLayout held(list_, scroll_);
    const std::vector<QWidget*> kept = std::move(listed_);
    listed_.clear();
    const auto putAway = [this](QWidget* widget) {
        widget->hide();
        if (auto* row = dynamic_cast<NoteRow*>(widget)) spareRows_.push_back(row);
        else spareHeadings_.push_back(static_cast<DayHeading*>(widget));
    };
    // The heading over the rows that follow, and whether it is in the list again.
    DayHeading* under = nullptr;
    bool placed = false;
    for (QWidget* widget : kept) {
        if (auto* heading = dynamic_cast<DayHeading*>(widget)) {
            if (under && !placed) putAway(under);
            under = heading;
            placed = false;
            continue;
        }
        auto* row = static_cast<NoteRow*>(widget);
        const AudioRecordingSession* current = services_.store->recording(row->recordingId());
        if (!current || (folderId_ && current->clientFolderId != folderId_) || !category_.includes(*current) ||
            !under || days_.startOfDay(current->createdAt) != under->day()) {
            putAway(row);
            continue;
        }
        if (!placed) {
            under->setFirst(listed_.empty());
            listed_.push_back(under);
            placed = true;
        }
        const NoteRow::Inputs inputs = rowInputs(*current);
        fill(row, *current, inputs, rowSignature(*current, inputs));
        listed_.push_back(row);
    }
    if (under && !placed) putAway(under);
    layOutList();
    return !listed_.empty();
}

void HomeFeedView::appendRows(int count, int height, bool timed) {
    // The store changed and the lists are about to be made again: what they
    // point at may be gone, so nothing is built from them until then.
    if (refreshLater_->isPending() || keepingAnswer_) return;
    QElapsedTimer spent;
    spent.start();
    const HeldLayout held(list_, scroll_);
    const auto& groups = model_.dayGroups();
    std::size_t group = built_.empty() ? 0 : built_.back().first;
    std::size_t item = built_.empty() ? 0 : built_.back().second + 1;
    int filled = 0;
    // Widgets still in place from the list before are filled in whatever the height: they need no showing.
    for (int made = 0; made < count && builtCount_ < totalRows_ && (filled <= height || listed_.size() < before_.size());
         ++made) {
        while (group < groups.size() && item >= groups[group].items.size()) {
            ++group;
            item = 0;
        }
        if (group >= groups.size()) break;
        if (item == 0)
            filled += placeHeading(qs(model_.dayTitle(group)), groups[group].day, group == 0)->sizeHint().height();
        filled += placeRow(*groups[group].items[item])->sizeHint().height();
        built_.emplace_back(group, item);
        ++builtCount_;
        ++item;
        if (timed && spent.nsecsElapsed() > kRowsTurnNs) break;
    }
    // Made again, the list is laid out once its old widgets are put away.
    if (before_.empty()) layOutList();
}

void HomeFeedView::layOutList() {
    int same = 0;
    while (same < list_->count() && std::size_t(same) < listed_.size() &&
           list_->itemAt(same)->widget() == listed_[std::size_t(same)])
        ++same;
    while (list_->count() > same) delete list_->takeAt(same);
    for (std::size_t i = std::size_t(same); i < listed_.size(); ++i) list_->addWidget(listed_[i]);
    // On screen in the frame that shows the list, not one later.
    for (QWidget* widget : listed_) widget->show();
}

bool HomeFeedView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Paint) {
        if (fillAfterPaint_) {
            fillAfterPaint_ = false;
            fillLater_->schedule();
        }
        // Spare rows are made once the first frame is out.
        if (services_.store->isLoading()) spareLater_->schedule();
    }
    return QWidget::eventFilter(watched, event);
}

bool HomeFeedView::wantsRows() const {
    // Rows are made while the end of what is built is within reach of the view.
    const QScrollBar* bar = scroll_->verticalScrollBar();
    return builtCount_ < totalRows_ && bar->value() >= bar->maximum() - 600;
}

void HomeFeedView::fillViewport() {
    // The frame that shows the list comes first.
    if (!fillAfterPaint_ && wantsRows()) fillLater_->schedule();
}

QList<NoteRow*> HomeFeedView::rows() const {
    QList<NoteRow*> out;
    for (QWidget* widget : listed_)
        if (auto* row = dynamic_cast<NoteRow*>(widget)) out.append(row);
    return out;
}

NoteRow* HomeFeedView::row(const Uuid& id) const {
    for (NoteRow* row : rows())
        if (row->recordingId() == id) return row;
    return nullptr;
}

std::optional<Uuid> HomeFeedView::focusedRecording() const {
    for (QWidget* at = window()->focusWidget(); at && at != this; at = at->parentWidget())
        if (auto* row = qobject_cast<NoteRow*>(at); row && isAncestorOf(row)) return row->recordingId();
    return std::nullopt;
}

void HomeFeedView::focusRecording(const Uuid& id) {
    while (!row(id) && builtCount_ < totalRows_ && !refreshLater_->isPending()) {
        const std::size_t before = builtCount_;
        appendRows(kRowsPerStep);
        if (builtCount_ == before) break;
    }
    if (NoteRow* shown = row(id)) shown->openButton()->setFocus(Qt::OtherFocusReason);
}

QStringList HomeFeedView::dayTitles() const {
    QStringList titles;
    for (QWidget* widget : listed_)
        if (const auto* heading = dynamic_cast<const DayHeading*>(widget)) titles << heading->title();
    return titles;
}

QMenu* HomeFeedView::rowContextMenu(const AudioRecordingSession& recording) {
    auto* menu = new QMenu(this);
    const Uuid id = recording.id;
    const AudioRecordingSession value = recording;
    connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this, [this, value] {
        if (actions_.onSelectRecording) actions_.onSelectRecording(value);
    });
    const bool playing = preview_->playingId() == id;
    connect(menu->addAction(playing ? QStringLiteral("Stop preview") : QStringLiteral("Play preview")),
            &QAction::triggered, this, [this, id] {
                if (const auto* current = services_.store->recording(id)) preview_->toggle(*current);
            });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Rename\u2026")), &QAction::triggered, this,
            [this, value] { askToRename(value); });
    QMenu* move = menu->addMenu(QStringLiteral("Move to client"));
    QAction* none = move->addAction(QStringLiteral("No client"));
    if (!recording.clientFolderId) none->setIcon(NembitSymbol::icon(QStringLiteral("checkmark"), NembitTheme::ink()));
    connect(none, &QAction::triggered, this, [this, id] { services_.store->setClientFolder(id, std::nullopt); });
    move->addSeparator();
    for (const ClientFolder& client : services_.folders->folders()) {
        QAction* item = move->addAction(qs(client.name));
        if (recording.clientFolderId == client.id)
            item->setIcon(NembitSymbol::icon(QStringLiteral("checkmark"), NembitTheme::ink()));
        const Uuid folder = client.id;
        connect(item, &QAction::triggered, this, [this, id, folder] { services_.store->setClientFolder(id, folder); });
    }
    if (const auto client = folder(); client && recording.clientFolderId == client->id)
        connect(menu->addAction(QStringLiteral("Remove from ") + qs(client->name)), &QAction::triggered, this,
                [this, id] { services_.store->setClientFolder(id, std::nullopt); });
    connect(menu->addAction(recording.isStarred ? QStringLiteral("Unstar") : QStringLiteral("Star")), &QAction::triggered,
            this, [this, id] { services_.store->toggleStar(id); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Delete\u2026")), &QAction::triggered, this,
            [this, value] { askToDelete(value); });
    return menu;
}

void HomeFeedView::askToDelete(const AudioRecordingSession& recording) {
    recordingToDelete_ = recording;
    if (deleteDialog_) deleteDialog_->deleteLater();
    // The box closes (and clears the state) before the button's handler runs, so the recording travels with it;
    // every way out clears the recording the dialog acts on.
    deleteDialog_ = NembitAlert::confirmDestructive(
        this, qs(RecordingDeletion::title),
        qs(RecordingDeletion::message(recording.title, services_.syncOn && services_.syncOn())), QStringLiteral("Delete"),
        [this, recording] {
            recordingToDelete_ = recording;
            deleteRecording();
        },
        [this] { recordingToDelete_.reset(); });
}

void HomeFeedView::deleteRecording() {
    if (!recordingToDelete_) return;
    const Uuid id = recordingToDelete_->id;
    recordingToDelete_.reset();
    if (preview_->playingId() == id) preview_->stop();
    services_.store->deleteRecording(id);
}

void HomeFeedView::askToRename(const AudioRecordingSession& recording) {
    recordingToRename_ = recording;
    if (renameDialog_) renameDialog_->deleteLater();
    auto* sheet = new Sheet(QStringLiteral("Rename recording"), std::nullopt, 380, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* field = new QLineEdit(qs(recording.title), sheet);
    field->setAccessibleName(QStringLiteral("Title"));
    field->setPlaceholderText(QStringLiteral("Title"));
    sheet->content()->addWidget(new NembitFieldModifier(field, sheet));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true}, sheet);
    auto* rename = new NembitButton(QStringLiteral("Rename"), {NembitButtonStyle::Kind::primary, true}, sheet);
    buttons->addWidget(cancel);
    buttons->addWidget(rename);
    sheet->content()->addLayout(buttons);
    auto updateEnabled = [rename, field] { rename->setEnabled(!text::trimmed(field->text().toStdString()).empty()); };
    updateEnabled();
    connect(field, &QLineEdit::textChanged, sheet, updateEnabled);
    connect(field, &QLineEdit::returnPressed, rename, &QAbstractButton::click);
    connect(cancel, &QAbstractButton::clicked, sheet, &QDialog::reject);
    connect(rename, &QAbstractButton::clicked, this, [this] { renameRecording(); });
    connect(sheet, &QDialog::finished, this, [this] { recordingToRename_.reset(); });
    renameDialog_ = sheet;
    renameField_ = field;
    renameButton_ = rename;
    sheet->open();
}

void HomeFeedView::renameRecording() {
    if (!recordingToRename_ || !renameField_) return;
    const std::string title = text::trimmed(renameField_->text().toStdString());
    if (title.empty()) return;
    const Uuid id = recordingToRename_->id;
    recordingToRename_.reset();
    // The stored copy, so edits made meanwhile are kept; a deleted one stays gone.
    services_.store->modify(id, [&](AudioRecordingSession& r) { r.title = title; });
    if (renameDialog_) renameDialog_->accept();
}

void HomeFeedView::showAddRecordings() {
    const auto client = folder();
    if (!client) return;
    if (addSheet_) addSheet_->deleteLater();
    addSheet_ = new AddRecordingsSheet(*client, *services_.store, *services_.folders, this);
    addSheet_->setAttribute(Qt::WA_DeleteOnClose);
    addSheet_->open();
}

void HomeFeedView::openKickoff(const ClientFolder& client) {
    if (kickoffSheet_) kickoffSheet_->deleteLater();
    std::vector<AudioRecordingSession> recordings;
    for (const AudioRecordingSession& r : services_.store->recordings())
        if (r.clientFolderId == client.id) recordings.push_back(r);
    std::function<void(const QString&)> onContinue;
    if (actions_.onContinueInChat)
        onContinue = [continueInChat = actions_.onContinueInChat, client](const QString& brief) {
            continueInChat(client, brief);
        };
    kickoffSheet_ = chatParts::presentSheet(this, [&](std::function<void()> close) {
        return new ProjectKickoffView(services_, client, std::move(recordings), std::move(onContinue),
                                         std::move(close));
    });
}

void HomeFeedView::importAudio() {
    CaptureCoordinator* coordinator = services_.coordinator;
    if (!coordinator) return;
    if (coordinator->contextFolderId() != folderId_) coordinator->setContextFolderId(folderId_);
    coordinator->setShowingFileImporter(true);
}

void HomeFeedView::syncAndBackUp() {
    if (isSyncing_) return;
    isSyncing_ = true;
    syncResult_.dismiss();
    syncStatus_ = QString::fromUtf8(FeedBackup::kStatus);
    refreshActionRow();
    refreshSyncLine();
    std::weak_ptr<bool> alive = alive_;
    FeedBackup::run({*services_.store, *services_.settings, *services_.account, *services_.uploader,
                     services_.serviceAddress, services_.syncCard},
                    [this, alive](Toast toast) {
                        // The view went away meanwhile: the result has nowhere to show.
                        if (alive.expired()) return;
                        isSyncing_ = false;
                        syncResult_.set(std::move(toast));
                        refreshActionRow();
                        refreshSyncLine();
                    });
}

void HomeFeedView::loadUpcomingMeeting() {
    if (!services_.calendar) {
        calendarChecked_ = true;
        refreshCalendarCard();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    services_.calendar->findCurrentMeeting([this, alive](std::optional<CalendarManager::Meeting> meeting) {
        if (alive.expired()) return;
        upcomingMeeting_ = std::move(meeting);
        calendarChecked_ = true;
        refreshCalendarCard();
    });
}

QWidget* HomeFeedView::buildCalendarCard() {
    auto* card = new QWidget(side_);
    card->setObjectName(QStringLiteral("calendarCard"));
    calendarLayout_ = new QVBoxLayout(card);
    calendarLayout_->setContentsMargins(0, 0, 0, 0);
    calendarLayout_->setSpacing(8);
    return card;
}

void HomeFeedView::refreshCalendarCard() {
    const bool matching = services_.settings->calendarMatching();
    const CaptureCoordinator* coordinator = services_.coordinator;
    const bool canRecord = coordinator && !coordinator->isRecording() && !coordinator->isStartingRecording();
    // The card is made again only when what it shows changed: made again, it would be blank for a frame.
    QStringList shown{QString::number(int(matching) | int(calendarChecked_) << 1 | int(canRecord) << 2)};
    if (upcomingMeeting_) {
        shown << qs(upcomingMeeting_->title) << QString::number(upcomingMeeting_->startDate.secondsSinceReferenceDate);
        for (const auto& name : upcomingMeeting_->attendees) shown << qs(name);
    }
    const QString signature = shown.join(QChar(0x1F));
    if (signature == calendarShown_ && calendarLayout_->count() > 0) return;
    calendarShown_ = signature;
    const NembitKeepFocus kept(calendarCard_);
    clearLayoutLater(calendarLayout_);
    calendarLayout_->addWidget(new NembitSectionLabel(QStringLiteral("Today's calendar"), calendarCard_));
    if (upcomingMeeting_) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* detected = new NembitText(QStringLiteral("Detected meeting"), NembitTypeSpec::footnote,
                                        NembitTheme::inkSecondary(), body);
        column->addWidget(detected);
        auto* title = new NembitText(qs(upcomingMeeting_->title), NembitTypeSpec::title3, NembitTheme::ink(), body);
        title->setObjectName(QStringLiteral("meetingTitle"));
        title->setWordWrap(true);
        column->addWidget(title);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(qint64(upcomingMeeting_->startDate.unixSeconds()));
        column->addWidget(new NembitText(QLocale().toString(start.time(), QLocale::ShortFormat), NembitTypeSpec::mono,
                                         NembitTheme::inkSecondary(), body));
        if (!upcomingMeeting_->attendees.empty()) {
            QStringList names;
            for (const auto& name : upcomingMeeting_->attendees) names << qs(name);
            auto* attendees = new NembitText(names.join(QStringLiteral(", ")), NembitTypeSpec::footnote,
                                             NembitTheme::inkSecondary(), body);
            attendees->setWordWrap(true);
            attendees->setMaximumHeight(attendees->fontMetrics().lineSpacing() * 3 + 4);
            column->addWidget(attendees);
        }
        column->addSpacing(4);
        auto* record = new NembitButton(QStringLiteral("Record meeting"), {NembitButtonStyle::Kind::primary, false}, body);
        record->setObjectName(QStringLiteral("recordMeeting"));
        record->setEnabled(canRecord);
        connect(record, &QAbstractButton::clicked, this, [this] {
            if (services_.coordinator) services_.coordinator->startRecording();
        });
        column->addWidget(record);
        calendarLayout_->addWidget(new NembitCard(body, 12, true, calendarCard_));
        showLaidOut(calendarLayout_);
        return;
    }
    const QString headline = calendarChecked_ ? QStringLiteral("No meetings detected for today")
                             : matching       ? QStringLiteral("Checking the calendar\u2026")
                                              : QStringLiteral("The calendar is not read");
    auto* head = new NembitText(headline, NembitTypeSpec::label, NembitTheme::ink(), calendarCard_);
    head->setObjectName(QStringLiteral("calendarHeadline"));
    head->setWordWrap(true);
    calendarLayout_->addWidget(head);
    auto* explanation = new NembitText(
        matching ? QStringLiteral("Recordings made during a calendar meeting keep its title, and its attendees help name the speakers.")
                 : QStringLiteral("Calendar matching is off in Settings \u203A Recording, so recordings are not matched to meetings."),
        NembitTypeSpec::footnote, NembitTheme::inkSecondary(), calendarCard_);
    explanation->setWordWrap(true);
    calendarLayout_->addWidget(explanation);
    calendarLayout_->addSpacing(4);
    auto* refreshButton = new NembitButton(QStringLiteral("Refresh calendar"), {NembitButtonStyle::Kind::quiet, true},
                                           calendarCard_);
    refreshButton->setObjectName(QStringLiteral("refreshCalendar"));
    connect(refreshButton, &QAbstractButton::clicked, this, [this] { loadUpcomingMeeting(); });
    calendarLayout_->addWidget(refreshButton, 0, Qt::AlignLeft);
    showLaidOut(calendarLayout_);
}

void HomeFeedView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A narrow window puts the actions under the title rather than squeezing both.
    const int mainWidth = width() - side_->width();
    header_->setDirection(mainWidth < 700 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    header_->setAlignment(Qt::AlignLeft);
    emptyButtonsLayout_->setDirection(mainWidth < 700 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void HomeFeedView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    preview_->stop();
}

} // namespace nembit
