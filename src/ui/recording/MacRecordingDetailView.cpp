/*
 * Shows one recording, looked up by its id in the store, or an empty state when the store has none
 * under that id. The constructor builds both pages once and refresh fills them, then and again on
 * every recordingsChanged. The player, the deliveries and the toolbar all report through setToast,
 * which shows one toast at a time. The build order matters: playback_ exists before makeBody,
 * which hands it to the player bar, and deliveries_ before the menu signals are connected to it.
 */
#include "ui/recording/MacRecordingDetailView.h"

#include "library/AudioRecordingSession.h"
#include "library/RecordingStore.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/main/MacScreenParts.h"
#include "ui/main/MacSegmentedControl.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitToastView.h"
#include "ui/recording/MacDetailPlayback.h"
#include "ui/recording/MacPlayerBar.h"
#include "ui/recording/MacRecordingHeader.h"
#include "ui/recording/MacDeliveryFlows.h"
#include "ui/recording/MacRecordingToolbar.h"
#include "base/Clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width, so wrapped text reflows; with the horizontal
    // bar off, anything wider could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the content here, and setWidget also turns the content's
    // background filling on, so switching that off has to come afterwards.
    scroll->setWidget(content);
    // The scroll area fills what it holds; the screen's paper should show through.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

// The switch has no default, so a compiler can warn when a tab is added without a title; a value
// outside the enum gives an empty string.
QString MacRecordingDetailView::title(DetailTab tab) {
    switch (tab) {
    case DetailTab::notes: return QStringLiteral("Notes");
    case DetailTab::source: return QStringLiteral("Transcript");
    case DetailTab::insights: return QStringLiteral("Details");
    }
    return {};
}

// A start time wins over initialTab: with startAt 12.5 the screen opens on the transcript whatever
// tab was asked for, and refresh later seeks to 12.5. The test is for presence, not value, so a
// start at 0 counts too.
MacRecordingDetailView::MacRecordingDetailView(MacLibraryServices services, const Uuid& recordingId,
                                               std::function<void()> onBack, DetailTab initialTab,
                                               std::optional<double> startAt, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), recordingId_(recordingId), onBack_(std::move(onBack)),
      selectedTab_(startAt ? DetailTab::source : initialTab), startAt_(startAt) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    playback_ = new MacDetailPlayback(this);
    connect(playback_, &MacDetailPlayback::problem, this,
            [this](const QString& text) { setToast(Toast{text.toStdString(), Toast::Kind::failure}); });
    toastTimer_ = new QTimer(this);
    toastTimer_->setSingleShot(true);
    connect(toastTimer_, &QTimer::timeout, this, [this] { setToast(std::nullopt); });
    pages_ = new QStackedWidget(this);
    root->addWidget(pages_);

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

    // The slot captures a bare this, so the connection held in storeChanged_ must not outlive the
    // view. The first refresh follows once both pages are in place, since it switches between
    // them.
    storeChanged_ = services_.store->recordingsChanged.connect([this] { refresh(); });
    refresh();
}

QWidget* MacRecordingDetailView::makeBody() {
    auto* body = new QWidget(pages_);
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // Made without a parent because scrolling() hands it to the scroll area, which then owns it.
    auto* main = new QWidget;
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(16);
    // The date sheet is not part of this screen yet, so the date line leads nowhere.
    header_ = new MacRecordingHeader(*services_.store, recordingId_, nullptr, main);
    column->addWidget(header_);

    playerBar_ = new MacPlayerBar(*playback_, *services_.store, services_.clock ? *services_.clock : Clock::system(),
                                  recordingId_, [this](Toast toast) { setToast(std::move(toast)); });
    column->addWidget(new NembitCard(playerBar_, 0, true, main));

    // Each segment carries its tab as an int, which comes back in selectionChanged as a QVariant
    // and is cast to DetailTab again.
    tabs_ = new MacSegmentedControl({{int(DetailTab::notes), title(DetailTab::notes)},
                                     {int(DetailTab::source), title(DetailTab::source)},
                                     {int(DetailTab::insights), title(DetailTab::insights)}},
                                    main);
    tabs_->setObjectName(QStringLiteral("tabs"));
    connect(tabs_, &MacSegmentedControl::selectionChanged, this,
            [this](const QVariant& value) { setSelectedTab(DetailTab(value.toInt())); });
    column->addWidget(tabs_, 0, Qt::AlignLeft);

    // Pages are added as notes, transcript, facts, and setSelectedTab uses int(tab) as the page
    // index. The order must therefore match the DetailTab values 0, 1 and 2; a new tab needs its
    // page at the same position.
    tabPages_ = new QStackedWidget(main);
    notes_ = new NembitText(QString(), NembitTypeSpec::reading, NembitTheme::ink(), tabPages_);
    notes_->setObjectName(QStringLiteral("notes"));
    transcript_ = new NembitText(QString(), NembitTypeSpec::reading, NembitTheme::ink(), tabPages_);
    transcript_->setObjectName(QStringLiteral("transcript"));
    for (NembitText* text : {notes_, transcript_}) {
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        tabPages_->addWidget(text);
    }
    factsColumn_ = new QWidget(tabPages_);
    auto* factsLayout = new QVBoxLayout(factsColumn_);
    factsLayout->setContentsMargins(0, 0, 0, 0);
    factsLayout->setSpacing(8);
    tabPages_->addWidget(factsColumn_);
    column->addWidget(tabPages_);
    column->addStretch(1);
    auto* mainColumn = new QWidget(body);
    auto* mainLayout = new QVBoxLayout(mainColumn);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(makeToolbar(mainColumn));
    mainLayout->addWidget(scrolling(main, mainColumn), 1);
    // Sits below the scroll area rather than inside it, so a toast stays in view however far the
    // page is scrolled.
    toastSlot_ = new QWidget(mainColumn);
    auto* toastLayout = new QHBoxLayout(toastSlot_);
    toastLayout->setContentsMargins(32, 0, 32, 16);
    toastSlot_->hide();
    mainLayout->addWidget(toastSlot_);
    columns->addWidget(mainColumn, 1);

    // The facts and to-dos column comes with its own change; its place stands ready.
    columns->addWidget(new MacSidePane(280, body));
    return body;
}

QWidget* MacRecordingDetailView::makeToolbar(QWidget* parent) {
    // Looks the recording up on each call and hands out a copy, so the toolbar never holds a
    // pointer into the store; none when the recording is gone.
    auto current = [this]() -> std::optional<AudioRecordingSession> {
        const AudioRecordingSession* session = recording();
        return session ? std::optional<AudioRecordingSession>(*session) : std::nullopt;
    };
    auto toast = [this](Toast toast) { setToast(std::move(toast)); };
    // Created before the toolbar because the connections below need a live receiver and the menu's
    // state callback reads the busy flags through it. That callback asks afresh each time it is
    // called, so the flags it returns are current.
    deliveries_ = new MacDeliveryFlows({*services_.store, *services_.settings,
                                        services_.clock ? *services_.clock : Clock::system(), services_.teams,
                                        services_.webhook, services_.calendar, services_.uploader, services_.account,
                                        services_.serviceAddress},
                                       toast, this);
    toolbar_ = new MacRecordingToolbar({current, toast, services_.folders, services_.chooseSaveFile,
                                        [this] {
                                            return MacRecordingActionsMenu::State{
                                                false, false, deliveries_->isArchiving(),
                                                deliveries_->isDispatchingTeams()};
                                        }},
                                       onBack_, parent);
    toolbar_->layout()->setContentsMargins(32, 16, 32, 8);
    back_ = toolbar_->backButton();
    MacRecordingActionsMenu* menu = toolbar_->moreMenu();
    connect(menu, &MacRecordingActionsMenu::renameRequested, this, [this] { header_->beginRenaming(); });
    connect(menu, &MacRecordingActionsMenu::teamsRequested, deliveries_, &MacDeliveryFlows::sendToTeams);
    connect(menu, &MacRecordingActionsMenu::webhookRequested, deliveries_, &MacDeliveryFlows::sendToWebhook);
    connect(menu, &MacRecordingActionsMenu::remindersRequested, deliveries_, &MacDeliveryFlows::addToReminders);
    connect(menu, &MacRecordingActionsMenu::followUpRequested, deliveries_, &MacDeliveryFlows::addFollowUpToCalendar);
    connect(menu, &MacRecordingActionsMenu::archiveRequested, deliveries_, &MacDeliveryFlows::archive);
    // The sheets and the screen's own flows these lead to are not part of this build yet.
    auto notYet = [this](const char* what) {
        // Builds one handler per action, so "A private link" gives "A private link is not
        // available in this build yet." The inner lambda copies only the pointer, so the argument
        // must be a string literal or something else that lasts as long as the connection.
        return [this, what] { setToast(Toast{std::string(what) + " is not available in this build yet.", Toast::Kind::failure}); };
    };
    connect(toolbar_, &MacRecordingToolbar::askRequested, this, notYet("Asking about this recording"));
    connect(toolbar_, &MacRecordingToolbar::shareLinkRequested, this, notYet("A private link"));
    connect(toolbar_, &MacRecordingToolbar::emailRequested, this, notYet("Emailing the notes"));
    connect(menu, &MacRecordingActionsMenu::writeNotesAgainRequested, this, notYet("Writing the notes again"));
    connect(menu, &MacRecordingActionsMenu::templatesRequested, this, notYet("Choosing a template"));
    connect(menu, &MacRecordingActionsMenu::dateRequested, this, notYet("Changing the date"));
    connect(menu, &MacRecordingActionsMenu::kickoffRequested, this, notYet("Starting a project"));
    connect(menu, &MacRecordingActionsMenu::speakersRequested, this, notYet("Managing speakers"));
    connect(menu, &MacRecordingActionsMenu::deleteRequested, this, notYet("Deleting from here"));
    return toolbar_;
}

// Null when the store has no recording under this id. The callers here use the pointer at once or
// copy from it, and look it up again next time.
const AudioRecordingSession* MacRecordingDetailView::recording() const {
    return services_.store->recording(recordingId_);
}

void MacRecordingDetailView::setSelectedTab(DetailTab tab) {
    selectedTab_ = tab;
    // The comparison keeps a change that came from the control itself from being set on it a
    // second time, while a call from refresh or elsewhere still moves the control.
    if (tabs_->selection() != QVariant(int(tab))) tabs_->setSelection(int(tab));
    tabPages_->setCurrentIndex(int(tab));
}

// Runs on every store change, not just those to this recording, so it has to be repeatable: it
// refills the existing widgets and rebuilds the fact lines.
void MacRecordingDetailView::refresh() {
    const AudioRecordingSession* session = recording();
    if (!session) {
        // Leaving the two-column body stops what plays.
        playback_->pause();
        pages_->setCurrentWidget(empty_);
        return;
    }
    pages_->setCurrentWidget(body_);
    // loaded_ is set only once a recording is found, so the start time still applies if the first
    // refresh came up empty. Later refreshes skip the seek, or any store change would throw the
    // listener back to the start time.
    const bool firstLoad = !loaded_;
    loaded_ = true;
    playback_->load(session->localAudioURL, session->duration);
    if (firstLoad && startAt_) playback_->seek(*startAt_);
    playerBar_->refresh();
    header_->present(*session);
    notes_->setPlainText(qs(session->summary.value_or(std::string())));
    transcript_->setPlainText(qs(session->transcriptText.value_or(std::string())));

    // deleteLater leaves the old lines alive until the event loop runs again; clearing the list at
    // once keeps a second refresh before then from touching them.
    for (MacDetailLine* line : facts_) line->deleteLater();
    facts_.clear();
    // The cast is unchecked and relies on makeBody having given factsColumn_ a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(factsColumn_->layout());
    facts_.push_back(new MacDetailLine(QStringLiteral("Duration"), MacPlayerBar::clockText(session->duration), true, factsColumn_));
    facts_.push_back(new MacDetailLine(QStringLiteral("Source"), qs(session->sourceDeviceName), false, factsColumn_));
    for (MacDetailLine* line : facts_) layout->addWidget(line);
    // Applies the remembered tab again, so a store change does not move the user to another one.
    setSelectedTab(selectedTab_);
}

// Replaces whatever toast is up, and none clears the slot. The timer stops first, so the time left
// from an old toast cannot dismiss the new one.
void MacRecordingDetailView::setToast(std::optional<Toast> toast) {
    toastTimer_->stop();
    toast_ = std::move(toast);
    // Deleted later rather than at once, because the call may come from this view's own dismiss
    // callback, which is still running.
    if (toastView_) toastView_->deleteLater();
    toastView_ = nullptr;
    if (!toast_) {
        toastSlot_->hide();
        return;
    }
    toastView_ = new NembitToastView(*toast_, [this] { setToast(std::nullopt); }, toastSlot_);
    toastView_->setMaximumWidth(560);
    toastSlot_->layout()->addWidget(toastView_);
    toastSlot_->show();
    // The delay is in seconds and the timer takes milliseconds: 2.5 becomes 2500. A toast without
    // a delay stays until it is dismissed or replaced.
    if (const std::optional<double> delay = toast_->autoDismissDelay()) toastTimer_->start(int(*delay * 1000));
}

void MacRecordingDetailView::hideEvent(QHideEvent* event) {
    // Stops the sound when the screen is hidden, as when another page takes its place; nothing
    // here resumes it on return.
    playback_->pause();
    QWidget::hideEvent(event);
}

void MacRecordingDetailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is asked for at each paint instead of being stored, and it shows through the
    // scroll area, whose viewport and content do not fill their own background.
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
