/*
 * Shows one recording: toolbar, header, player, three tabs and a side column, drawn from the
 * session the store holds under recordingId_. Data runs in a circle: an action changes a copy of
 * that session and saves it, and the store's recordingsChanged signal leads to refresh(), which
 * draws the parts again and leaves a hidden tab until it is chosen. Long work (probing the audio,
 * writing notes, transcribing) answers through callbacks that hold a QPointer to the screen, while
 * the notes and transcripts go through the store, so their results are saved after the screen has
 * closed. The busy flags and the tracker's note run together make up isWritingNotes(), which keeps
 * a second run from starting and tells the buttons what to offer.
 */
#include "ui/recording/RecordingDetailView.h"

#include "app/PlatformWording.h"
#include "base/Error.h"
#include "outputs/LegacyArchiveCopy.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "library/AudioRecordingSession.h"
#include "library/ClientFolderStore.h"
#include "library/NoteGenerator.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingDeletion.h"
#include "library/RecordingFileFacts.h"
#include "library/RecordingStore.h"
#include "library/SummaryResult.h"
#include "notes/NoteOutcome.h"
#include "notes/TemplateResummary.h"
#include "platform/audio/AudioWaveform.h"
#include "transcription/TranscriptionQueue.h"
#include "account/AccountManager.h"
#include "ai/AIConnectionsManager.h"
#include "account/AccountUsage.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChatThinking.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/main/ScreenParts.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitToastView.h"
#include "ui/recording/DetailDateSheet.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/recording/InsightsView.h"
#include "ui/recording/DetailActions.h"
#include "ui/recording/NotesTab.h"
#include "ui/recording/RecordingFacts.h"
#include "ui/recording/SummaryRewrite.h"
#include "ui/recording/PlayerBar.h"
#include "ui/recording/RecordingHeader.h"
#include "ui/recording/DeliveryFlows.h"
#include "ui/recording/RecordingToolbar.h"
#include "ui/transcript/TranscriptSection.h"
#include "ui/transcript/RecordingSheets.h"
#include "base/Clock.h"
#include "ui/kit/NembitPaper.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The main column's padding at either side where it has the room.
constexpr int kSidePadding = 32;

// The toolbar's row asks for its full padding, so the window keeps that room
// for the main column where it can; given less, the padding narrows.
class ToolbarRow : public QWidget {
public:
    using QWidget::QWidget;
    // Adds whatever the present margins lack of the full padding. With 16 at either side the hint
    // grows by 2 * 32 - 32 = 32; with 32 at either side by 0. The answer is thus the same whatever
    // fitSidePadding() has set, and narrowing the padding does not lower the row's minimum in
    // turn. The row needs its layout before this is asked.
    QSize minimumSizeHint() const override {
        QSize least = QWidget::minimumSizeHint();
        const QMargins m = layout()->contentsMargins();
        least.rwidth() += 2 * kSidePadding - m.left() - m.right();
        return least;
    }
};

// A column that keeps what it holds at its top.
QVBoxLayout* topColumn(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    return column;
}

// What a sheet shows until its own view is part of the build.
QWidget* unavailableSheet(RecordingDetailView& screen, const QString& title) {
    // Made without a parent: openSheet() gives it the dialog as parent, which then owns it.
    auto* content = new QWidget;
    content->setMinimumWidth(420);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    column->addWidget(new NembitText(title, NembitTypeSpec::title3, NembitTheme::ink(), content));
    auto* line = new NembitText(title + QStringLiteral(" is not available in this build yet."), NembitTypeSpec::body,
                                NembitTheme::inkSecondary(), content);
    line->setWordWrap(true);
    column->addWidget(line);
    auto* close = new NembitButton(QStringLiteral("Close"), {NembitButtonStyle::Kind::quiet, true}, content);
    QObject::connect(close, &QAbstractButton::clicked, &screen, [&screen] { screen.closeSheet(); });
    column->addWidget(close, 0, Qt::AlignRight);
    return content;
}

// Whether the account offers transcription through the service now.
bool offersServiceTranscription(const AccountManager* account) {
    // Each link is tested before the next is followed, so no account, a signed-out one, usage that
    // is not there and usage without a transcription part all answer no. Past that, a source of
    // "none" or a stated reason for being unavailable means no as well.
    if (!account || !account->isSignedIn() || !account->usage() || !account->usage()->transcription) return false;
    const auto& t = *account->usage()->transcription;
    return t.source != "none" && !t.unavailableReason;
}

} // namespace

// openSheet() builds the dialog's object name from this, so templates gives "sheet-template", in
// the singular, unlike the enumerator. A change here changes the name under which the dialog is
// found.
QString RecordingDetailView::rawValue(DetailSheet sheet) {
    switch (sheet) {
    case DetailSheet::chat: return QStringLiteral("chat");
    case DetailSheet::share: return QStringLiteral("share");
    case DetailSheet::email: return QStringLiteral("email");
    case DetailSheet::templates: return QStringLiteral("template");
    case DetailSheet::kickoff: return QStringLiteral("kickoff");
    case DetailSheet::date: return QStringLiteral("date");
    case DetailSheet::speakers: return QStringLiteral("speakers");
    }
    // Reached just by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new sheet lacks its case.
    return {};
}

// The labels differ from the enumerators in two cases: source reads "Transcript" and insights
// reads "Details".
QString RecordingDetailView::title(DetailTab tab) {
    switch (tab) {
    case DetailTab::notes: return QStringLiteral("Notes");
    case DetailTab::source: return QStringLiteral("Transcript");
    case DetailTab::insights: return QStringLiteral("Details");
    }
    return {};
}

// A start time outranks initialTab: the screen then opens on the transcript, and runLoadTask()
// seeks to that time. The order of the body counts. playback_ must exist before makeBody(), which
// hands it to the player and the tabs; the connections and the closing refresh() come last, as
// they reach for widgets makeBody() creates.
RecordingDetailView::RecordingDetailView(LibraryServices services, const Uuid& recordingId,
                                               std::function<void()> onBack, DetailTab initialTab,
                                               std::optional<double> startAt, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), recordingId_(recordingId), onBack_(std::move(onBack)),
      selectedTab_(startAt ? DetailTab::source : initialTab), startAt_(startAt) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    playback_ = new DetailPlayback(this);
    connect(playback_, &DetailPlayback::problem, this,
            [this](const QString& text) { setToast(Toast{text.toStdString(), Toast::Kind::failure}); });
    pages_ = new QStackedWidget(this);
    root->addWidget(pages_);

    // The page refresh() turns to when the store has no session under recordingId_, be it from the
    // start or after a deletion.
    empty_ = new QWidget(pages_);
    empty_->setObjectName(QStringLiteral("emptyState"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    auto* symbol = new QLabel(empty_);
    symbol->setPixmap(NembitSymbol::pixmap(QStringLiteral("doc.text"), NembitTheme::inkTertiary(), 34));
    emptyColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(new NembitText(QStringLiteral("Select a recording"), NembitTypeSpec::title3,
                                          NembitTheme::ink(), empty_),
                           0, Qt::AlignHCenter);
    emptyColumn->addWidget(new NembitText(QStringLiteral("Choose a recording from Notes, or record a new one."),
                                          NembitTypeSpec::callout, NembitTheme::inkSecondary(), empty_),
                           0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    pages_->addWidget(empty_);

    body_ = makeBody();
    pages_->addWidget(body_);
    installRecordingSheets(*this);

    // The handler is told no id, so it redraws for a change to another recording as well.
    connections_.push_back(services_.store->recordingsChanged.connect([this] { refresh(); }));
    // The tracker speaks before its new value is in place.
    if (services_.tracker)
        connections_.push_back(services_.tracker->willChange.connect([this] {
            // Queued, so the body runs from the event loop, after the tracker has put its new
            // value in place; called directly, stage() and hasNoteRun() would still give the old
            // one. The screen is the call's context, so a call still waiting when the screen is
            // destroyed is dropped.
            QMetaObject::invokeMethod(this, [this] {
                refreshStatusRow();
                // The buttons that write the notes follow another run's, not each stage it reports.
                if (isWritingNotes() != shownWritingNotes_)
                    if (const AudioRecordingSession* session = recording()) presentNotes(*session);
            }, Qt::QueuedConnection);
        }));
    if (services_.folders)
        connections_.push_back(services_.folders->foldersChanged.connect([this] { refresh(); }));
    // A key added or removed meanwhile turns the summary rewrite on or off.
    if (services_.aiConnections)
        connections_.push_back(services_.aiConnections->changed.connect([this] { notesTab_->refresh(); }));
    // The first drawing. It also picks the page and starts loading the audio, so the signals
    // connected above need not have fired for the screen to be complete.
    refresh();
}

// The sheet is a child widget and ~QWidget would delete it too, but after this class's members are
// gone. A sheet's content can hold a reference to the screen, so it goes while the members still
// exist. Deleting a null pointer does nothing.
RecordingDetailView::~RecordingDetailView() {
    // Sheets and alerts belong to the screen; they go with it.
    delete sheetDialog_;
    delete deleteAlert_;
    delete momentAlert_;
}

// Built in the order the parts need one another: makeToolbar() creates deliveries_, which the side
// column and the Details tab call later, and rewrite_ comes before the notes tab that receives it.
// No part may raise a toast while it is being built, since setToast() needs toastSlot_, made near
// the end.
QWidget* RecordingDetailView::makeBody() {
    auto* body = new QWidget(pages_);
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto* mainColumn = new QWidget(body);
    auto* mainLayout = new QVBoxLayout(mainColumn);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    // The toolbar row stays put above the scrolling content.
    auto* toolbar = new ToolbarRow(mainColumn);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbarRow_ = new QHBoxLayout(toolbar);
    // The same side padding as the content column below, so their edges line up. fitSidePadding()
    // later changes both together.
    toolbarRow_->setContentsMargins(kSidePadding, 16, kSidePadding, 8);
    toolbarRow_->setSpacing(8);
    toolbarRow_->addWidget(makeToolbar(toolbar), 1);
    mainLayout->addWidget(toolbar);

    // No parent yet; holderRow adds it further down and so makes holder its parent.
    auto* main = new QWidget;
    auto* column = new QVBoxLayout(main);
    contentColumn_ = column;
    column->setContentsMargins(kSidePadding, 12, kSidePadding, 48);
    column->setSpacing(20);

    // The three callbacks are matched by position: date, templates, kickoff. Swapping two would
    // compile and open the wrong sheet.
    header_ = new RecordingHeader(*services_.store, services_.folders, recordingId_,
                                     {[this] { openSheet(DetailSheet::date); },
                                      [this] { openSheet(DetailSheet::templates); },
                                      [this] { openSheet(DetailSheet::kickoff); }},
                                     main);
    column->addWidget(header_);

    playerBar_ = new PlayerBar(*playback_, *services_.store, services_.clock ? *services_.clock : Clock::system(),
                               recordingId_, [this](Toast toast) { setToast(std::move(toast)); },
                               services_.archivedAudio);
    column->addWidget(new NembitCard(playerBar_, 16, true, main));

    // A segment's value is the tab's enumerator as an int. It comes back in a QVariant when the
    // selection changes and is cast to DetailTab again.
    tabs_ = new SegmentedControl({{int(DetailTab::notes), title(DetailTab::notes)},
                                     {int(DetailTab::source), title(DetailTab::source)},
                                     {int(DetailTab::insights), title(DetailTab::insights)}},
                                    main);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setAccessibleName(QStringLiteral("View"));
    connect(tabs_, &SegmentedControl::selectionChanged, this,
            [this](const QVariant& value) { setSelectedTab(DetailTab(value.toInt())); });
    column->addWidget(tabs_, 0, Qt::AlignLeft);

    // The status row: the stage the recording is in, else the progress note.
    auto* stageBox = new QWidget;
    auto* stageRow = new QHBoxLayout(stageBox);
    stageRow->setContentsMargins(0, 0, 0, 0);
    stageRow->setSpacing(12);
    auto* spinner = new NembitChatThinking(QString(), stageBox);
    // Just the animation is wanted here; the stage has its own label beside it.
    spinner->textView()->hide();
    stageRow->addWidget(spinner, 0, Qt::AlignVCenter);
    auto* stageTexts = new QVBoxLayout;
    stageTexts->setSpacing(2);
    processingStage_ = new NembitText(QString(), NembitTypeSpec::label, NembitTheme::ink(), stageBox);
    processingStage_->setObjectName(QStringLiteral("processingStage"));
    processingStage_->setWeight(600);
    stageTexts->addWidget(processingStage_);
    stageTexts->addWidget(new NembitText(QStringLiteral("Notes and to-dos will appear here when they are ready."),
                                         NembitTypeSpec::footnote, NembitTheme::inkSecondary(), stageBox));
    stageRow->addLayout(stageTexts, 1);
    processingRow_ = new NembitCard(stageBox, 12, true, main);
    processingRow_->setObjectName(QStringLiteral("processingRow"));
    // Both status widgets start hidden. refreshStatusRow() shows one of them at most, so they
    // share this place in the column.
    processingRow_->hide();
    column->addWidget(processingRow_);
    progressLine_ = new NembitChatThinking(QString(), main);
    progressLine_->setObjectName(QStringLiteral("progressLine"));
    progressLine_->hide();
    column->addWidget(progressLine_);

    // The tabs' pages, one shown at a time. Hidden, the others take no room: a stack would ask for the
    // largest of its pages, so a long Details page would stretch a short transcript's editor and leave
    // blank page under it.
    tabPages_ = new QWidget(main);
    auto* pagesColumn = new QVBoxLayout(tabPages_);
    pagesColumn->setContentsMargins(0, 0, 0, 0);
    // A page's index is its DetailTab value: tabColumn() and setSelectedTab() both rely on that. A
    // further tab needs this count raised as well, or tabColumn() throws std::out_of_range from
    // at().
    for (int i = 0; i < 3; ++i) {
        auto* page = new QWidget(tabPages_);
        tabColumns_.push_back(topColumn(page, i == int(DetailTab::notes) ? 16 : 12));
        pagesColumn->addWidget(page);
        tabPageList_.push_back(page);
        page->setVisible(i == int(selectedTab_));
    }
    auto onToast = [this](Toast toast) { setToast(std::move(toast)); };
    // The deliveries the side column and the Details tab start, each for the session shown then.
    auto forShown = [this](void (DeliveryFlows::*flow)(const AudioRecordingSession&)) -> std::function<void()> {
        // `flow` names the delivery to start. The session is looked up at the click and not
        // captured here, so what goes out includes edits saved since the panel was built. With the
        // screen or the recording gone, the click does nothing.
        QPointer<RecordingDetailView> screen(this);
        return [screen, flow] {
            if (!screen) return;
            const AudioRecordingSession* session = screen->recording();
            if (!session) return;
            // The flow may save into the store, so it gets a copy, not a reference into it.
            const AudioRecordingSession shown = *session;
            (screen->deliveries_->*flow)(shown);
        };
    };
    // Without both an AI connection and a chat engine no SummaryRewrite is made here, which is why
    // rewrite_ is tested again before its signal is connected.
    if (services_.aiConnections && services_.chatEngine) {
        AccountManager* account = services_.account;
        SummaryRewrite::Services rewriting{*services_.store, *services_.aiConnections, *services_.chatEngine,
                                           [account] { return account && account->isSignedIn(); }, services_.tracker};
        if (services_.resummarise) {
            QPointer<RecordingDetailView> screen(this);
            // Carries a rewrite's run over into the template path. The name written is the
            // category the recording has now, and `before` is the one a failure puts back; should
            // the recording be gone, writeNotesAs() finds that out and ends the run. `services` is
            // a copy, so this works without the screen.
            rewriting.writeAsPicked = [screen, services = services_](const Uuid& id, const std::string& before,
                                                                      std::optional<ProcessingTracker::NoteRun> run) {
                const AudioRecordingSession* current = services.store->recording(id);
                writeNotesInRun(screen, services, id, current ? current->category : before, before, run);
            };
        }
        rewrite_ = new SummaryRewrite(std::move(rewriting), onToast, this);
    }
    // NotesTab wants a session when it is made. If the store has none, it gets an otherwise
    // default one with the right id, and refresh() shows the empty page in place of the body.
    AudioRecordingSession blank;
    blank.id = recordingId_;
    const AudioRecordingSession* shown = recording();
    NotesTab::Actions notesActions;
    notesActions.onToast = onToast;
    notesActions.writeNotesAgain = [this] {
        if (const AudioRecordingSession* session = recording()) writeNotesAgain(*session);
    };
    notesActions.transcribeAgain = [this] {
        if (const AudioRecordingSession* session = recording()) transcribeAgain(*session, std::nullopt);
    };
    notesActions.transcriptionChoices = [this] {
        // Each callback below takes the engine by value, because `choice` refers into a vector
        // that ends with the loop, while the callbacks live on in the returned list.
        std::vector<std::pair<QString, std::function<void()>>> items;
        for (const TranscriptionChoice& choice : transcriptionChoices())
            items.emplace_back(choice.label, [this, engine = choice.engine] {
                if (const AudioRecordingSession* session = recording()) transcribeAgain(*session, engine);
            });
        return items;
    };
    notesActions.openTemplates = [this] { openSheet(DetailSheet::templates); };
    notesActions.copySummary = [this] {
        const AudioRecordingSession* session = recording();
        return session ? DetailActions::copySummary(*session)
                       : Toast{"There is no summary to copy.", Toast::Kind::failure};
    };
    notesActions.askToRemoveMoment = [this](const HighlightMoment& moment) { confirmRemoveMoment(moment); };
    notesActions.isApplyingTemplate = [this] { return isApplyingTemplate_; };
    notesActions.isWritingNotes = [this] { return isWritingNotes(); };
    // Answered by isWritingNotes() too, which also covers a run begun outside this screen and
    // known to the tracker alone. isTranscribing_ is set by this screen's own runs and would miss
    // that one.
    notesActions.isTranscribing = [this] { return isWritingNotes(); };
    notesTab_ = new NotesTab(*services_.store, services_.clock ? *services_.clock : Clock::system(), *playback_,
                                rewrite_, shown ? *shown : blank, std::move(notesActions));
    transcriptPane_ = new TranscriptSection({services_.store, playback_, services_.aiConnections, services_.translation,
                                                onToast, [this](const QString& text) {
                                                    setToast(Toast{text.toStdString(), Toast::Kind::failure});
                                                }});
    transcript_ = transcriptPane_->plainView();
    tabColumn(DetailTab::notes)->addWidget(notesTab_);
    if (rewrite_)
        connect(rewrite_, &SummaryRewrite::busyChanged, this, [this](bool busy, const QString& note) {
            // The text goes in before the flag. refreshStatusRow() shows the line when both are
            // there, so the other order could show the note of an earlier run for a moment. After
            // the work the note stays stored but hidden, as the flag is off.
            if (busy) setProgressNote(note);
            setRewriting(busy);
        });
    tabColumn(DetailTab::source)->addWidget(transcriptPane_);
    std::function<void()> removeLegacyCopy;
    if (services_.removeLegacyCopy) {
        QPointer<RecordingDetailView> screen(this);
        // The screen is tested twice, at the click and when the removal reports back, because it
        // may close in between. Without services_.removeLegacyCopy the function stays empty and is
        // passed to InsightsView that way.
        removeLegacyCopy = [screen, remove = services_.removeLegacyCopy] {
            if (!screen || !screen->recording()) return;
            const AudioRecordingSession shown = *screen->recording();
            remove(shown, [screen](std::exception_ptr error) {
                if (!screen) return;
                screen->setToast(error ? Toast{sentenceOf(error), Toast::Kind::failure}
                                       : Toast{std::string(LegacyArchiveCopy::removedNotice), Toast::Kind::success});
            });
        };
    }
    insights_ = new InsightsView({forShown(&DeliveryFlows::archive), forShown(&DeliveryFlows::sendToTeams),
                                     std::move(removeLegacyCopy)},
                                    {services_.canArchiveRecording, [account = services_.account] {
                                             return account && account->isSignedIn();
                                         }, services_.isBackupExpired});
    tabColumn(DetailTab::insights)->addWidget(insights_);
    column->addWidget(tabPages_);
    column->addStretch(1);

    // The content column keeps to a reading width at the leading side.
    auto* holder = new QWidget;
    auto* holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    // The maximum counts the padding in: 760 + 2 * 32 = 824 leaves 760 for the content itself when
    // the padding is full.
    main->setMaximumWidth(760 + 2 * kSidePadding);
    holderRow->addWidget(main, 1);
    // main has the stretch of 1 and takes the width first, up to its maximum. This item takes what
    // is left over, which holds main at the leading side of a wide window.
    holderRow->addStretch(0);
    contentScroll_ = paperScrollArea(holder, mainColumn);
    // The viewport is watched and not the screen, since its width is what the content gets: it
    // also changes when a vertical scroll bar takes room.
    contentScroll_->viewport()->installEventFilter(this);
    mainLayout->addWidget(contentScroll_, 1);

    toastSlot_ = new NembitToastSlot(QMargins(32, 0, 32, 16), 560, mainColumn);
    // Passes a toast's coming and going on to whoever follows the screen's state.
    connect(toastSlot_, &NembitToastSlot::toastChanged, this, &RecordingDetailView::stateChanged);
    mainLayout->addWidget(toastSlot_);
    columns->addWidget(mainColumn, 1);

    auto* side = new SidePane(280, body);
    side->setObjectName(QStringLiteral("sidePanel"));
    auto* sideContent = new QWidget;
    sidePanel_ = topColumn(sideContent, 16);
    // The facts panel brings its own padding.
    side->column()->setContentsMargins(1, 0, 0, 0);
    factsPanel_ = new RecordingFacts(*services_.store,
                                        {forShown(&DeliveryFlows::archive), forShown(&DeliveryFlows::sendToTeams),
                                         forShown(&DeliveryFlows::addToReminders),
                                         forShown(&DeliveryFlows::addFollowUpToCalendar)},
                                        sideContent);
    sidePanel_->addWidget(factsPanel_);
    QScrollArea* sideScroll = paperScrollArea(sideContent, side);
    // A maximum above 0 means that the content is taller than the pane and can scroll, so the
    // panel is told the bar's width; at 0 it is told 0 and gets the room back. With factsPanel_ as
    // the context, the connection ends together with the panel.
    connect(sideScroll->verticalScrollBar(), &QScrollBar::rangeChanged, factsPanel_, [this, sideScroll](int, int most) {
        factsPanel_->makeRoomForScrollBar(most > 0 ? sideScroll->verticalScrollBar()->sizeHint().width() : 0);
    });
    side->column()->addWidget(sideScroll, 1);
    columns->addWidget(side);
    return body;
}

bool RecordingDetailView::eventFilter(QObject* watched, QEvent* event) {
    // The event is watched, not consumed: the base class returns false, so the viewport still
    // handles its resize. Its width() is already the new one at this point.
    if (contentScroll_ && watched == contentScroll_->viewport() && event->type() == QEvent::Resize) fitSidePadding();
    return QWidget::eventFilter(watched, event);
}

// Shares the spare width between the two sides, held between 16 and 32. With a need of 500, a
// viewport of 600 gives 50, cut to 32; one of 540 gives 20; one of 520 gives 10, raised to 16.
void RecordingDetailView::fitSidePadding() {
    const QMargins content = contentColumn_->contentsMargins();
    // The need is measured without padding. The layout's minimum includes its margins, so they are
    // taken off again; otherwise the need would follow the padding that is worked out from it.
    const int need = std::max(toolbar_->minimumSizeHint().width(),
                              contentColumn_->minimumSize().width() - content.left() - content.right());
    const int padding =
        std::clamp((contentScroll_->viewport()->width() - need) / 2, kSidePadding / 2, kSidePadding);
    // New margins make the layouts run again, which can bring another resize and so another call.
    // Stopping when nothing changes lets that settle.
    if (padding == content.left()) return;
    contentColumn_->setContentsMargins(padding, content.top(), padding, content.bottom());
    const QMargins row = toolbarRow_->contentsMargins();
    toolbarRow_->setContentsMargins(padding, row.top(), padding, row.bottom());
}

QVBoxLayout* RecordingDetailView::tabColumn(DetailTab tab) const { return tabColumns_.at(std::size_t(tab)); }

// deliveries_ is made before the toolbar, because the toolbar's state callback and the menu's
// connections below use it.
QWidget* RecordingDetailView::makeToolbar(QWidget* parent) {
    auto current = [this]() -> std::optional<AudioRecordingSession> {
        const AudioRecordingSession* session = recording();
        // A copy, so the menu's items hold no pointer into the store while the menu stands open.
        return session ? std::optional<AudioRecordingSession>(*session) : std::nullopt;
    };
    auto toast = [this](Toast toast) { setToast(std::move(toast)); };
    deliveries_ = new DeliveryFlows({*services_.store, *services_.settings,
                                        services_.clock ? *services_.clock : Clock::system(), services_.teams,
                                        services_.webhook, services_.calendar, services_.uploader, services_.account,
                                        services_.serviceAddress},
                                       toast, this);
    // Asked at the time of a delivery, since runLoadTask() fills fileContents_ once its probe has
    // come back, well after this line.
    deliveries_->fileContents = [this] { return fileContents_; };
    toolbar_ = new RecordingToolbar({current, toast, services_.folders, services_.chooseSaveFile,
                                        [this] {
                                            // By position: isTranscribing, isWritingNotes,
                                            // isArchiving, isDispatchingTeams. The first two get
                                            // the same answer, so a run of either kind counts for
                                            // both.
                                            return RecordingActionsMenu::State{
                                                isWritingNotes(), isWritingNotes(), deliveries_->isArchiving(),
                                                deliveries_->isDispatchingTeams()};
                                        }},
                                       onBack_, parent);
    back_ = toolbar_->backButton();
    // A delivery changes the two busy flags and neither notes nor transcript, so presentFlags() is
    // enough and the costly tabs are left alone.
    connect(deliveries_, &DeliveryFlows::busyChanged, this, [this] {
        if (const AudioRecordingSession* session = recording()) presentFlags(*session);
        Q_EMIT stateChanged();
    });
    RecordingActionsMenu* menu = toolbar_->moreMenu();
    connect(menu, &RecordingActionsMenu::renameRequested, this, [this] { header_->beginRenaming(); });
    // These flows receive the session the menu item carries, as it was when the menu was drawn.
    connect(menu, &RecordingActionsMenu::teamsRequested, deliveries_, &DeliveryFlows::sendToTeams);
    connect(menu, &RecordingActionsMenu::webhookRequested, deliveries_, &DeliveryFlows::sendToWebhook);
    connect(menu, &RecordingActionsMenu::remindersRequested, deliveries_, &DeliveryFlows::addToReminders);
    connect(menu, &RecordingActionsMenu::followUpRequested, deliveries_, &DeliveryFlows::addFollowUpToCalendar);
    connect(menu, &RecordingActionsMenu::archiveRequested, deliveries_, &DeliveryFlows::archive);
    menu->transcriptionChoices = [this](QMenu& submenu, const AudioRecordingSession& session) {
        addTranscriptionChoices(&submenu, session);
    };
    connect(toolbar_, &RecordingToolbar::askRequested, this, [this] { openSheet(DetailSheet::chat); });
    connect(toolbar_, &RecordingToolbar::shareLinkRequested, this, [this] { openSheet(DetailSheet::share); });
    connect(toolbar_, &RecordingToolbar::emailRequested, this, [this] { openSheet(DetailSheet::email); });
    connect(menu, &RecordingActionsMenu::writeNotesAgainRequested, this,
            [this](const AudioRecordingSession& session) { writeNotesAgain(session); });
    connect(menu, &RecordingActionsMenu::templatesRequested, this, [this] { openSheet(DetailSheet::templates); });
    connect(menu, &RecordingActionsMenu::dateRequested, this, [this] { openSheet(DetailSheet::date); });
    connect(menu, &RecordingActionsMenu::kickoffRequested, this, [this] { openSheet(DetailSheet::kickoff); });
    connect(menu, &RecordingActionsMenu::speakersRequested, this, [this] { openSheet(DetailSheet::speakers); });
    // The session in the signal is left aside: confirmDelete() looks the recording up again, so
    // the question shows its present title.
    connect(menu, &RecordingActionsMenu::deleteRequested, this, [this] { confirmDelete(); });
    return toolbar_;
}

// Looked up at each use and not kept in a member; null once the store has no such recording. Code
// that saves works on a copy of what this points to.
const AudioRecordingSession* RecordingDetailView::recording() const {
    return services_.store->recording(recordingId_);
}

// Reached from the tab control and from refresh(). The pages switch even without a recording; the
// drawing after that needs one.
void RecordingDetailView::setSelectedTab(DetailTab tab) {
    selectedTab_ = tab;
    // Set when it differs and not otherwise, because the control's selectionChanged signal leads
    // back into this method.
    if (tabs_->selection() != QVariant(int(tab))) tabs_->setSelection(int(tab));
    for (std::size_t i = 0; i < tabPageList_.size(); ++i) tabPageList_[i]->setVisible(int(i) == int(tab));
    const AudioRecordingSession* session = recording();
    if (!session) return;
    // The three ...Shown_ flags say whether a tab already holds the session as it is now. A
    // refresh() clears those of the hidden tabs, so the first visit after a change draws the tab,
    // and going back and forth after that draws nothing again.
    if (tab == DetailTab::source && !transcriptShown_) {
        transcriptShown_ = true;
        transcriptPane_->present(*session);
    }
    if (tab == DetailTab::notes && !notesShown_) {
        notesShown_ = true;
        notesTab_->present(*session);
    }
    if (tab == DetailTab::insights && !insightsShown_) {
        insightsShown_ = true;
        insights_->present(*session, fileContents_, onDiskBytes_, isArchiving(), isDispatchingTeams());
    }
}

// Safe to repeat in the sense that a call without changes loads nothing anew: it is the one place
// that turns the store's state into the screen's.
void RecordingDetailView::refresh() {
    const AudioRecordingSession* session = recording();
    if (!session) {
        // Leaving the two-column body stops what plays and closes what belongs to it.
        playback_->pause();
        pages_->setCurrentWidget(empty_);
        if (sheetDialog_) closeSheet();
        if (deleteAlert_) deleteAlert_->reject();
        if (momentAlert_) momentAlert_->reject();
        return;
    }
    pages_->setCurrentWidget(body_);
    // Loads when the audio's path has changed, so renaming a recording or saving its notes does
    // not disturb what is playing.
    if (loadedAudio_ != session->localAudioURL) runLoadTask(*session);
    playerBar_->refresh();
    header_->present(*session);
    presentNotes(*session);
    // An hour's transcript takes long to lay out, and its notes and details long to draw: each tab is drawn only
    // while it shows, so a save on one does not wait on the others.
    transcriptShown_ = selectedTab_ == DetailTab::source;
    if (transcriptShown_) transcriptPane_->present(*session);

    presentFlags(*session);
    // By now the flag of the selected tab is true, whichever it is, so this call presents nothing
    // a second time. It brings the visible page and the control in line with selectedTab_.
    setSelectedTab(selectedTab_);
    refreshStatusRow();
    // Sent last, so a listener finds the whole screen up to date.
    Q_EMIT refreshed();
}

// The facts panel stands beside each tab and is presented on every call. The Details tab is drawn
// while it shows; otherwise its flag goes to false and setSelectedTab() draws it at the next
// visit.
void RecordingDetailView::presentFlags(const AudioRecordingSession& session) {
    factsPanel_->present(session, isArchiving(), isDispatchingTeams());
    insightsShown_ = selectedTab_ == DetailTab::insights;
    if (insightsShown_) insights_->present(session, fileContents_, onDiskBytes_, isArchiving(), isDispatchingTeams());
}

// The tracker's stage wins over the screen's own note. With a stage, the card shows and the line
// hides; without one, the line shows if there is a note and a rewrite or a template is at work; a
// note left from a finished run shows nothing. Transcribing is not asked about here, because
// transcribeAgain() reports through the tracker's stage.
void RecordingDetailView::refreshStatusRow() {
    const std::optional<std::string> stage =
        services_.tracker ? services_.tracker->stage(recordingId_) : std::optional<std::string>();
    processingRow_->setVisible(stage.has_value());
    if (stage) processingStage_->setPlainText(qs(*stage));
    const bool thinking = !stage && progressNote_ && (isRewriting_ || isApplyingTemplate_);
    progressLine_->setVisible(thinking);
    if (thinking) progressLine_->textView()->setPlainText(*progressNote_);
}

void RecordingDetailView::runLoadTask(const AudioRecordingSession& session) {
    // Recorded before anything else, so a refresh() that comes while this load is under way, or
    // from the save of the measured waveform below, does not start another.
    loadedAudio_ = session.localAudioURL;
    // Numbers the loads so a late answer can be told apart. If the audio changes while run 1 is
    // still probing, loadRun_ becomes 2 and run 1's result is dropped on arrival; without this,
    // the old file's facts would show for the new one.
    const std::uint64_t run = ++loadRun_;
    playback_->load(session.localAudioURL, session.duration);
    if (startAt_) playback_->seek(*startAt_);
    // The probe reads the file; it runs off the main thread and comes back
    // only to a screen that is still there and still on this audio.
    QPointer<RecordingDetailView> guard(this);
    // The background task works on copies and does not touch `session`, which may refer into the
    // store and change on the main thread meanwhile.
    const std::filesystem::path audio = session.localAudioURL;
    // A recording cut short (the app quit or stopped before it was finished)
    // has no waveform; it is measured from its audio now.
    const bool unmeasured = !session.waveformSamples || session.waveformSamples->empty();
    Executor::background().post([guard, run, audio, unmeasured] {
        const RecordingFileFacts::Probe probe = RecordingFileFacts::probe(audio);
        std::optional<std::vector<float>> waveform;
        // Measured just when the recording lacks a waveform, as it means going through the audio
        // once more.
        if (unmeasured) waveform = measureWaveform(audio, kOverviewWaveformBuckets);
        Executor::main().post([guard, run, probe, waveform = std::move(waveform)] {
            if (!guard || guard->loadRun_ != run) return;
            guard->fileContents_ = probe.contents;
            guard->onDiskBytes_ = probe.sizeBytes;
            if (const AudioRecordingSession* shown = guard->recording()) {
                // Uses the two values set just above, so the Details tab, if it shows, gets the
                // file's facts now; if hidden, it reads them when it is next chosen.
                guard->presentFlags(*shown);
                // Asked a second time, because the recording may have got a waveform while the
                // probe ran, and that one is kept. An empty measurement is not saved, so the
                // recording still counts as unmeasured at the next load.
                if (waveform && !waveform->empty() && (!shown->waveformSamples || shown->waveformSamples->empty())) {
                    AudioRecordingSession measured = *shown;
                    measured.waveformSamples = *waveform;
                    guard->services_.store->update(measured);
                }
            }
            Q_EMIT guard->stateChanged();
        });
    });
}

void RecordingDetailView::setToast(std::optional<Toast> toast) { toastSlot_->setToast(std::move(toast)); }

const std::optional<Toast>& RecordingDetailView::toast() const { return toastSlot_->toast(); }

void RecordingDetailView::setProgressNote(std::optional<QString> note) {
    progressNote_ = std::move(note);
    refreshStatusRow();
    Q_EMIT stateChanged();
}

// One body for the three flags, which is why the flag comes by reference. It must be set before
// the redraws, as they read it through isWritingNotes(). The flag does not count: after two calls
// with true, a single false clears it.
void RecordingDetailView::setBusy(bool& flag, bool busy) {
    flag = busy;
    refreshStatusRow();
    // The regions' controls follow the flags.
    if (const AudioRecordingSession* session = recording()) {
        presentNotes(*session);
        presentFlags(*session);
    }
    Q_EMIT stateChanged();
}

void RecordingDetailView::presentNotes(const AudioRecordingSession& session) {
    // Noted even while the notes tab is hidden. The tracker's handler compares against it and
    // presents the notes when a run begins or ends, and not for each stage in between.
    shownWritingNotes_ = isWritingNotes();
    notesShown_ = selectedTab_ == DetailTab::notes;
    if (notesShown_) notesTab_->present(session);
}

// The three flags cover this screen's own work, also where there is no tracker; the tracker covers
// runs begun elsewhere on the same recording.
bool RecordingDetailView::isWritingNotes() const {
    return isApplyingTemplate_ || isTranscribing_ || isRewriting_ ||
           (services_.tracker && services_.tracker->hasNoteRun(recordingId_));
}

void RecordingDetailView::setTranscribing(bool busy) { setBusy(isTranscribing_, busy); }
void RecordingDetailView::setApplyingTemplate(bool busy) { setBusy(isApplyingTemplate_, busy); }
void RecordingDetailView::setRewriting(bool busy) { setBusy(isRewriting_, busy); }
bool RecordingDetailView::isArchiving() const { return deliveries_ && deliveries_->isArchiving(); }
bool RecordingDetailView::isDispatchingTeams() const { return deliveries_ && deliveries_->isDispatchingTeams(); }

// Applies `change` to a copy of what the store holds now, not of the session the caller once saw,
// so edits saved in the meantime survive. The whole copy is then saved. Answers false, with
// nothing saved and `change` not called, when the recording is gone.
bool RecordingDetailView::modifyCurrent(const Uuid& sessionId,
                                           const std::function<void(AudioRecordingSession&)>& change) {
    const AudioRecordingSession* current = services_.store->recording(sessionId);
    if (!current) return false;
    AudioRecordingSession copy = *current;
    change(copy);
    services_.store->update(copy);
    return true;
}

// ---- Sheets

void RecordingDetailView::setSheetContent(DetailSheet sheet, SheetContent content) {
    sheetContents_[sheet] = std::move(content);
}

// Looks in three places: a maker set through setSheetContent() comes first, then the built-in date
// sheet, then a short notice with a Close button. An empty function that was set counts as none.
RecordingDetailView::SheetContent RecordingDetailView::contentFor(DetailSheet sheet) {
    if (auto it = sheetContents_.find(sheet); it != sheetContents_.end() && it->second) return it->second;
    if (sheet == DetailSheet::date)
        return [](RecordingDetailView& screen, const AudioRecordingSession& session) -> QWidget* {
            // The id is copied, since the sheet stays open after this call and `session` need not
            // last that long. The callbacks may refer to the screen itself, which deletes its
            // sheet before it goes.
            const Uuid id = session.id;
            return new DetailDateSheet(
                session.createdAt, [&screen, id](Date date) { screen.setDate(date, id); },
                [&screen] { screen.closeSheet(); });
        };
    QString name;
    switch (sheet) {
    case DetailSheet::chat: name = QStringLiteral("Ask nembit"); break;
    case DetailSheet::share: name = QStringLiteral("A private link"); break;
    case DetailSheet::email: name = QStringLiteral("Email"); break;
    case DetailSheet::templates: name = QStringLiteral("Choosing a template"); break;
    case DetailSheet::kickoff: name = QStringLiteral("Starting a project"); break;
    // Has returned above already; the case is here so that the switch names each enumerator.
    case DetailSheet::date: break;
    case DetailSheet::speakers: name = QStringLiteral("Managing speakers"); break;
    }
    return [name](RecordingDetailView& screen, const AudioRecordingSession&) {
        return unavailableSheet(screen, name);
    };
}

// One sheet at a time: an open one is closed first. Without a recording nothing opens, as the
// content is made from its session.
void RecordingDetailView::openSheet(DetailSheet sheet) {
    const AudioRecordingSession* session = recording();
    if (!session) return;
    if (sheetDialog_) closeSheet();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("sheet-") + rawValue(sheet));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = contentFor(sheet)(*this, *session);
    content->setParent(dialog);
    // The sheet is named by its content's title, for screen readers.
    dialog->setWindowTitle(content->windowTitle());
    layout->addWidget(content);
    sheet_ = sheet;
    sheetDialog_ = dialog;
    // Nothing else happens when a sheet goes; a newer sheet keeps its own state.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Three cases. Closed by the user, sheetDialog_ is this dialog; closed by closeSheet(), it
        // is null; both go on and clear sheet_. When it is another dialog, a newer sheet is open
        // and sheet_ is that one's.
        if (sheetDialog_ != dialog && sheetDialog_) return;
        sheet_.reset();
        Q_EMIT stateChanged();
    });
    // open() returns at once and starts no event loop of its own, so the signal below goes out
    // while the sheet is showing.
    dialog->open();
    Q_EMIT stateChanged();
}

// sheetDialog_ and sheet_ are cleared before reject(), because reject() emits finished at once and
// the handler from openSheet() runs inside it: by then it must find the sheet gone. With no sheet
// open, this just sends stateChanged.
void RecordingDetailView::closeSheet() {
    QDialog* dialog = sheetDialog_;
    sheetDialog_ = nullptr;
    sheet_.reset();
    if (dialog) dialog->reject();
    Q_EMIT stateChanged();
}

QDialog* RecordingDetailView::sheetDialog() const { return sheetDialog_; }

// ---- Alerts

bool RecordingDetailView::showingDeleteConfirmation() const { return deleteAlert_ != nullptr; }
QMessageBox* RecordingDetailView::deleteAlert() const { return deleteAlert_; }
QMessageBox* RecordingDetailView::momentAlert() const { return momentAlert_; }

void RecordingDetailView::confirmDelete() {
    const AudioRecordingSession* session = recording();
    if (!session) return;
    // deleteLater() keeps an older alert alive until control is back in the event loop, in case
    // this call comes from one of its own handlers.
    if (deleteAlert_) deleteAlert_->deleteLater();
    const Uuid id = session->id;
    // The message depends on whether sync is on; a missing syncOn counts as off. The delete
    // handler holds the id and not the session pointer, which may no longer be good when the
    // question is answered.
    deleteAlert_ = NembitAlert::confirmDestructive(
        this, qs(RecordingDeletion::title),
        qs(RecordingDeletion::message(session->title, services_.syncOn && services_.syncOn())), QStringLiteral("Delete"),
        [this, id] { deleteRecording(id); }, [this] { Q_EMIT stateChanged(); });
    deleteAlert_->setObjectName(QStringLiteral("deleteAlert"));
    Q_EMIT stateChanged();
}

void RecordingDetailView::confirmRemoveMoment(const HighlightMoment& moment) {
    if (!recording()) return;
    if (momentAlert_) momentAlert_->deleteLater();
    removingMoment_ = moment;
    // The alert closes (and clears the moment) before the button's own handler runs.
    const Uuid id = recordingId_;
    // The remove handler holds its own copy of the moment for that reason: removingMoment_ is
    // already empty when it runs.
    momentAlert_ = NembitAlert::confirmDestructive(
        this, QStringLiteral("Remove this key moment?"),
        QStringLiteral("\u201C") + qs(moment.note) + QStringLiteral("\u201D comes off this recording\u2019s key moments."),
        QStringLiteral("Remove"), [this, moment, id] { removeMoment(moment, id); },
        [this] {
            removingMoment_.reset();
            Q_EMIT stateChanged();
        });
    momentAlert_->setObjectName(QStringLiteral("momentAlert"));
    Q_EMIT stateChanged();
}

// ---- The frame's actions

void RecordingDetailView::deleteRecording(const Uuid& sessionId) {
    // onBack_ comes last because it may take this screen away; nothing after it touches a member.
    // Deleting can already have brought refresh() to the empty page by then.
    playback_->pause();
    services_.store->deleteRecording(sessionId);
    if (onBack_) onBack_();
}

void RecordingDetailView::removeMoment(const HighlightMoment& moment, const Uuid& sessionId) {
    modifyCurrent(sessionId, [&](AudioRecordingSession& copy) {
        if (!copy.highlights) return;
        // Matched by id and not by text, so another moment with the same note stays.
        std::erase_if(*copy.highlights, [&](const HighlightMoment& h) { return h.id == moment.id; });
        // A list emptied by the removal is reset to no list, so a recording that loses its last
        // moment looks the same as one that had none.
        if (copy.highlights->empty()) copy.highlights.reset();
    });
    setToast(Toast{"Removed the key moment.", Toast::Kind::success});
}

// A transcript of nothing but white space counts as none: " \n" trims to an empty string and
// answers false.
bool RecordingDetailView::hasTranscript(const AudioRecordingSession& session) {
    return !qs(session.transcriptText.value_or(std::string())).trimmed().isEmpty();
}

namespace {

using Resummarise = std::function<void(const AudioRecordingSession&, const std::string&,
                                       std::function<void(SummaryResult, std::exception_ptr)>)>;

// Writes the recording's notes as `name`. A template picked meanwhile is on the recording by then and is
// written next in the same run, so the last pick wins; a failure gives back the template it had before.
// Needs no screen: the store and the tracker outlive it. `writing` hears of each template written,
// `finished` of the last one and its failure.
void writeNotesAs(RecordingStore* store, ProcessingTracker* tracker, Resummarise resummarise, Uuid id,
                  std::string name, std::string before, std::optional<ProcessingTracker::NoteRun> noteRun,
                  std::function<void(const std::string&)> writing,
                  std::function<void(const std::string&, std::exception_ptr)> finished) {
    const AudioRecordingSession* current = store->recording(id);
    if (!current) {
        // The recording is gone, but its run must still be ended, or hasNoteRun() would go on
        // answering true for this id.
        if (tracker && noteRun) tracker->endNoteRun(id, *noteRun);
        finished(name, nullptr);
        return;
    }
    writing(name);
    // A copy, because the recording may be changed or deleted in the store while the notes are
    // being written.
    const AudioRecordingSession session = *current;
    // Captures by value throughout: this function has returned when the answer comes, so a
    // reference to one of its parameters would dangle.
    resummarise(session, name, [=](SummaryResult result, std::exception_ptr error) {
        const AudioRecordingSession* now = store->recording(id);
        // Say the run began as "A" and "B" was picked meanwhile: category is now "B", the answer
        // for "A" is dropped, failed or not, and the function calls itself with "B". `before` and
        // noteRun are passed on unchanged, so a failure in the end still returns to the template
        // from before "A", and the run is ended once. The rounds stop when the category equals the
        // name just written.
        if (now && now->category != name) {
            writeNotesAs(store, tracker, resummarise, id, now->category, before, noteRun, writing, finished);
            return;
        }
        if (now) {
            // Starts from the recording as it is now, so a title or date changed during the run is
            // kept. After an error the category alone is put back, and the earlier notes stay.
            AudioRecordingSession copy = *now;
            if (error) copy.category = before;
            else TemplateResummary::applyTemplateSummary(copy, result, name);
            store->update(copy);
        }
        // Ended after the save, so whoever sees the run finish finds the notes already in the
        // store.
        if (tracker && noteRun) tracker->endNoteRun(id, *noteRun);
        finished(name, error);
    });
}

} // namespace

// Ends in one of three ways. Without a transcript, or with a run under way, the pick is just saved
// on the recording. Without services_.resummarise a notice says so and the recording's template
// stays as it was. Otherwise a run begins and the notes are written with the pick.
void RecordingDetailView::applyTemplate(const std::string& name, const AudioRecordingSession& picked) {
    const Uuid id = picked.id;
    // A sheet opened before the transcript came picks for the recording as it is now.
    const AudioRecordingSession* current = services_.store->recording(id);
    const AudioRecordingSession session = current ? *current : picked;
    ProcessingTracker* tracker = services_.tracker;
    const bool running = isApplyingTemplate_ || isTranscribing_ || (tracker && tracker->hasNoteRun(id));
    // A queued recording's job writes the notes with the pick, after a crash too: its item has it first.
    if (services_.queue) services_.queue->followTemplate(id, name);
    // Saving the category is enough for a run inside writeNotesAs(): it compares the category with
    // the name it has just written and goes round again when they differ.
    if (!hasTranscript(session) || running) {
        // Kept at once on the recording: the run under way, or the one to come, writes the notes with it.
        modifyCurrent(id, [&](AudioRecordingSession& copy) { copy.category = name; });
        setToast(Toast{hasTranscript(session)
                           ? "The notes under way will be written as " + name + "."
                           : "The notes will be written as " + name + " when the recording is transcribed.",
                       Toast::Kind::success});
        return;
    }
    if (!services_.resummarise) {
        setToast(Toast{"Writing the notes again is not available in this build yet.", Toast::Kind::failure});
        return;
    }
    // The run is taken before the pick is saved, so a redraw brought on by that save already finds
    // the recording busy.
    std::optional<ProcessingTracker::NoteRun> noteRun;
    if (tracker) noteRun = tracker->beginNoteRun(id);
    // The pick is on the recording first, so a later pick shows as another template.
    const std::string before = session.category;
    modifyCurrent(id, [&](AudioRecordingSession& copy) { copy.category = name; });
    writeNotesInRun(this, services_, id, name, before, noteRun);
}

// Shared by applyTemplate() and by the summary rewrite when it hands its run over. It takes all it
// needs as arguments, and `screen` may be null: the notes are then written and saved without
// messages.
void RecordingDetailView::writeNotesInRun(QPointer<RecordingDetailView> screen, const LibraryServices& services,
                                             const Uuid& id, const std::string& name, const std::string& before,
                                             std::optional<std::uint64_t> noteRun) {
    // Set before the call below, which can answer at once: it reports the name through `writing`
    // straight away, and `finished` comes at once too when the recording is gone. Set afterwards,
    // the flag would stay on in that case.
    if (screen) screen->setApplyingTemplate(true);
    // The store outlives the screen: the notes are saved even when the screen has closed meanwhile.
    writeNotesAs(
        services.store, services.tracker, services.resummarise, id, name, before, noteRun,
        [screen](const std::string& writing) {
            if (!screen) return;
            screen->setProgressNote(QStringLiteral("Writing the notes as ") + qs(writing) + QStringLiteral("\u2026"));
        },
        [screen](const std::string& written, std::exception_ptr error) {
            if (!screen) return;
            screen->setToast(error ? Toast{sentenceOf(error), Toast::Kind::failure}
                                   : Toast{"Wrote the notes as " + written + ".", Toast::Kind::success});
            screen->setApplyingTemplate(false);
        });
}

void RecordingDetailView::setDate(Date date, const Uuid& sessionId) {
    modifyCurrent(sessionId, [&](AudioRecordingSession& copy) { copy.createdAt = date; });
    setToast(Toast{"Changed the date and time.", Toast::Kind::success});
}

void RecordingDetailView::seekFromChat(double seconds) {
    playback_->seek(seconds);
    // While it plays, the seek alone does it and playback goes on from the new place. Otherwise
    // play() is called, and a text in its answer is the reason it could not start.
    if (playback_->isPlaying()) return;
    if (const std::optional<QString> problem = playback_->play())
        setToast(Toast{problem->toStdString(), Toast::Kind::failure});
}

// ---- Transcribing again

QString RecordingDetailView::stageText(std::optional<TranscriptionEngineMode> engine) {
    // No engine was chosen for this run, so the text names none.
    if (!engine) return QStringLiteral("Transcribing and summarising\u2026");
    switch (*engine) {
    case TranscriptionEngineMode::onDeviceWhisper:
        return QStringLiteral("Transcribing on this ") + qs(std::string(PlatformWording::deviceName)) +
               QStringLiteral("\u2026");
    case TranscriptionEngineMode::openAI: return QStringLiteral("Transcribing with OpenAI\u2026");
    case TranscriptionEngineMode::elevenLabs:
    case TranscriptionEngineMode::planElevenLabs: return QStringLiteral("Transcribing with ElevenLabs\u2026");
    }
    return {};
}

// Listed in the order the menus show them. An account that offers transcription through the
// service gets four choices with that one first; otherwise there are three.
std::vector<RecordingDetailView::TranscriptionChoice> RecordingDetailView::transcriptionChoices() const {
    std::vector<TranscriptionChoice> choices;
    if (offersServiceTranscription(services_.account))
        choices.push_back({QStringLiteral("ElevenLabs through nembit"), TranscriptionEngineMode::planElevenLabs});
    choices.push_back({QStringLiteral("ElevenLabs Scribe"), TranscriptionEngineMode::elevenLabs});
    choices.push_back({QStringLiteral("OpenAI"), TranscriptionEngineMode::openAI});
    choices.push_back({QStringLiteral("On this ") + qs(std::string(PlatformWording::deviceName)) +
                           QStringLiteral(" (free)"),
                       TranscriptionEngineMode::onDeviceWhisper});
    return choices;
}

void RecordingDetailView::addTranscriptionChoices(QMenu* menu, const AudioRecordingSession& session) {
    for (const TranscriptionChoice& choice : transcriptionChoices()) {
        QAction* item = menu->addAction(choice.label);
        // Settled when the submenu is filled. A run may begin while the menu is open, so
        // transcribeAgain() makes its own checks as well.
        item->setEnabled(!isWritingNotes());
        connect(item, &QAction::triggered, this,
                [this, session, engine = choice.engine] { transcribeAgain(session, engine); });
    }
}

void RecordingDetailView::writeNotesAgain(const AudioRecordingSession& session) {
    // One run at a time: the notes on their way are the ones with this template.
    if (isWritingNotes()) return;
    // Takes the same path as picking a template, with the session's own one as the pick.
    applyTemplate(session.category, session);
}

// The checks run from those that change nothing to those that do: first the flag, the file and the
// tracker, then withdraw(), which alters the queue, and last beginNoteRun(), which claims the
// recording. A request refused for missing audio thus leaves a waiting job where it is.
void RecordingDetailView::transcribeAgain(const AudioRecordingSession& session,
                                             std::optional<TranscriptionEngineMode> engine) {
    if (isTranscribing_) return;
    // With an error_code, exists() answers false and does not throw when the path cannot be looked
    // up, so such a file is treated like one that is missing.
    std::error_code error;
    if (session.localAudioURL.empty() || !std::filesystem::exists(session.localAudioURL, error)) {
        setToast(Toast{"The audio file for this recording is no longer on this " +
                           std::string(PlatformWording::deviceName) +
                           ", so it cannot be transcribed again. Its transcript and notes are unchanged.",
                       Toast::Kind::failure});
        return;
    }
    ProcessingTracker* tracker = services_.tracker;
    const Uuid id = session.id;
    // One run at a time: the one on the recording (its capture's, its import's, the queue's) writes its notes.
    const auto busy = [this] {
        setToast(Toast{"This recording is being transcribed now. Its notes appear here when they are written.",
                       Toast::Kind::success});
    };
    if (tracker && tracker->hasNoteRun(id)) return busy();
    if (services_.queue && !services_.queue->withdraw(id)) return busy();
    if (!services_.notes) {
        setToast(Toast{"Transcribing is not available in this build yet.", Toast::Kind::failure});
        return;
    }
    std::optional<ProcessingTracker::NoteRun> noteRun;
    // Claims the recording and tests the claim in one step: an empty result means that another run
    // has it. Without a tracker, noteRun stays empty and isTranscribing_ alone holds off a second
    // start from this screen.
    if (tracker && !(noteRun = tracker->beginNoteRun(id))) return busy();
    setTranscribing(true);
    RecordingStore* store = services_.store;
    NoteGenerator* notes = services_.notes;
    if (tracker) tracker->setStage(stageText(engine).toStdString(), id);
    NoteGenerator::Request request;
    request.audioFile = session.localAudioURL;
    request.clientFolderId = session.clientFolderId;
    // The template picked last, though the menu was drawn before.
    const AudioRecordingSession* current = store->recording(id);
    request.templateName = current ? current->category : session.category;
    request.attendees = session.calendarAttendees.value_or(std::vector<std::string>{});
    request.writeNotes = true;
    request.engine = engine;
    // Saves the transcript by itself, ahead of the notes, on the recording as it is at that
    // moment. It holds the store and not the screen, so it works after the screen has closed.
    request.transcribed = [store, notes, id](const NoteGenerator::Transcription& transcription) {
        if (const AudioRecordingSession* current = store->recording(id)) {
            AudioRecordingSession copy = *current;
            notes->applyTranscription(transcription, copy);
            store->update(copy);
        }
    };
    // The run outlives a closed screen: the stage goes and the outcome is saved all the same.
    QPointer<RecordingDetailView> guard(this);
    notes->generate(
        std::move(request),
        [tracker, id](const std::string& stage) {
            if (tracker) tracker->setStage(stage, id);
        },
        [guard, tracker, store, notes, id, noteRun](NoteGenerator::Outcome outcome) {
            if (tracker) tracker->clearStage(id);
            bool kept = false;
            if (const AudioRecordingSession* current = store->recording(id)) {
                // Judged before applyNotes() and the save, while `current` still shows the
                // recording as it was when the outcome came; afterwards there would be nothing
                // left to compare the outcome with.
                kept = NoteOutcome::keepsRecording(outcome, *current);
                AudioRecordingSession copy = *current;
                notes->applyNotes(outcome, copy);
                store->update(copy);
            }
            // Comes before the test of the screen, because the run has to end even when the screen
            // has closed; otherwise the recording would stay busy for the tracker.
            if (tracker && noteRun) tracker->endNoteRun(id, *noteRun);
            if (!guard) return;
            const std::string problems = text::joinedSentences(outcome.problems);
            // Five outcomes. The old texts were kept: the reasons are given. A summary without
            // problems: success. A summary with problems: the notes are there, but the toast is of
            // the failure kind and lists them. No summary and no problem named: a general
            // sentence. No summary with problems: the first of them alone.
            if (kept)
                guard->setToast(Toast{"Transcribing again did not work, so the transcript and notes were kept. "
                                      "The reason: " + problems,
                                      Toast::Kind::failure});
            else if (outcome.summary && outcome.problems.empty())
                guard->setToast(Toast{"Notes written from the audio.", Toast::Kind::success});
            else if (outcome.summary)
                guard->setToast(Toast{"Notes written. " + problems, Toast::Kind::failure});
            else if (outcome.problems.empty())
                guard->setToast(Toast{"The notes for this recording could not be written.", Toast::Kind::failure});
            else
                guard->setToast(Toast{outcome.problems.front(), Toast::Kind::failure});
            // Comes after the save and the end of the run, so when setBusy() redraws, the tabs get
            // the new texts and this run no longer counts in isWritingNotes().
            guard->setTranscribing(false);
        });
}

void RecordingDetailView::hideEvent(QHideEvent* event) {
    // A hide from the window system is the window minimised; playback goes on until the screen goes away.
    if (!event->spontaneous()) playback_->pause();
    QWidget::hideEvent(event);
}

void RecordingDetailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is asked for at each painting, so a repaint after a change of theme uses the new
    // one.
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
