/*
 * Lays out the main window's content: a toolbar, notices, the sidebar and a stack that holds the
 * current screen. The selection decides which screen that is; the sidebar, the feed and the record
 * button change it through setSelection(), and showDetail() then builds the new screen and drops
 * the old one. What a new screen needs beyond the selection, such as a cited moment or a prompt
 * for the Ask page, is kept in fields that must be set before the selection changes. Recording and
 * importing belong to the capture coordinator, whose change signal refreshes the toolbar and opens
 * the file chooser. buildShell() has to run before the first showDetail(), which uses the stack
 * and the sidebar it makes.
 */
#include "ui/main/MainView.h"

#include "account/AccountIdentity.h"
#include "account/AccountManager.h"
#include "library/ClientFolderDeletion.h"
#include "library/ClientFolderStore.h"
#include "library/HomeFeed.h"
#include "library/RecordingStore.h"
#include "base/Clock.h"
#include "capture/CaptureCoordinator.h"
#include "ui/capture/CaptureView.h"
#include "ui/chat/AskNembitView.h"
#include "ui/chat/RecordingChatSheets.h"
#include "ui/share/ShareSheets.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChatThinking.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitRecordControl.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/main/ClientFolderSheets.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/ImportProgress.h"
#include "ui/main/ReminderFollowNotice.h"
#include "ui/main/ScreenParts.h"
#include "ui/main/Sidebar.h"
#include "ui/main/TodosView.h"
#include "ui/main/UnsavedNotice.h"
#include "ui/recording/RecordingDetailView.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nembit {

namespace {

// The sidebar's width when the window has room for it, and in a narrow one.
constexpr int kSidebarWidth = 250;
constexpr int kNarrowSidebarWidth = 220;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The record button of the toolbar: the record glyph and "Record" or "Stop".
class RecordButton : public QAbstractButton {
public:
    explicit RecordButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(28);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(8);
        control = new NembitRecordControl(false, 20, this);
        // The glyph and the text cover most of the button. Letting the mouse through them makes a
        // click on either one land on the button itself.
        control->setAttribute(Qt::WA_TransparentForMouseEvents);
        text = new NembitText(QStringLiteral("Record"), NembitTypeSpec::label, NembitTheme::ink(), this);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(control, 0, Qt::AlignVCenter);
        row->addWidget(text, 0, Qt::AlignVCenter);
        // Disabled while a recording starts or is stored: the keyboard, and a screen reader, stay on it.
        NembitKeyboard::setKeepsFocusWhileDisabled(this, true);
    }
    // Both are children of the button and go with it. They are public because MainView keeps
    // pointers to them and changes them in refreshToolbar().
    NembitRecordControl* control;
    NembitText* text;

protected:
    // QAbstractButton leaves painting pure virtual, so it has to be overridden. There is nothing
    // to draw here, as the two children paint themselves.
    void paintEvent(QPaintEvent*) override {}
    // Qt calls this to move the focus on when a focused widget is disabled. Answering true without
    // moving anything says the matter is settled, so the focus stays on the button.
    bool focusNextPrevChild(bool next) override {
        return NembitKeyboard::keepsFocus(this) || QAbstractButton::focusNextPrevChild(next);
    }
    // The base class takes in the change first, so the keyboard helper sees the button in its new
    // state.
    void changeEvent(QEvent* event) override {
        QAbstractButton::changeEvent(event);
        NembitKeyboard::enabledAgain(this, event);
    }
};

} // namespace

// Uses no services and builds no toolbar, sidebar or screen. The stretch fills the column, so a
// note inserted later by setToolbarNote() sits at the top.
MainView::MainView(QWidget* parent) : NembitPaper(parent), column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("MainView"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->addStretch(1);
}

// The account, the store, the folders and the clock are used without a null test and must be set,
// while the coordinator, the save problems and the reminder follower may be null. The selection is
// put in place directly and not through setSelection(), since no screen exists yet that it could
// replace.
MainView::MainView(LibraryServices services, std::optional<NavigationItem> selection, QWidget* parent)
    : NembitPaper(parent), services_(std::move(services)), column_(new QVBoxLayout(this)),
      selection_(selection) {
    setObjectName(QStringLiteral("MainView"));
    buildShell();
    // There is no earlier selection to leave. Without a selection of its own the window opens on
    // the home feed.
    showDetail(std::nullopt);
    if (services_.coordinator)
        connections_.push_back(services_.coordinator->changed.connect([this] {
            // One signal stands for any change of the coordinator, so both calls must bear
            // repeating. syncFileImporter() returns at once unless a chooser was asked for and
            // none is open.
            refreshToolbar();
            syncFileImporter();
        }));
    // The greeting follows the signed-in name.
    connections_.push_back(services_.account->changed.connect([this] {
        // A feed without a folder id is the home feed. A client's feed keeps the client's name as
        // its title and is left alone.
        if (HomeFeedView* home = feed(); home && !home->folderId()) home->setFolder(std::nullopt, greeting());
    }));
    // The signal tells only of later changes, so the buttons are brought to their first state by
    // hand.
    refreshToolbar();
    // Once the window is up: the profile, and after a good answer the usage.
    if (services_.account->isSignedIn())
        services_.account->refreshProfile([account = services_.account](bool refreshed) {
            // The callback holds the account and not this view, so an answer that arrives after
            // the window has closed does not reach into it.
            if (refreshed) account->refreshUsage();
        });
}

MainView::~MainView() = default;

void MainView::setToolbarNote(QWidget* note) {
    // The shell alone has no toolbar, and nothing under the note.
    if (!toolbarLayout_) {
        column_->insertWidget(0, note);
        return;
    }
    // Between the sidebar's button and the actions, in the middle; its room stays when it hides.
    QSizePolicy policy = note->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    note->setSizePolicy(policy);
    // The fixed places rely on buildShell() putting the toggle at 0 and a stretch at 1. With the
    // note at 2 and a second stretch at 3, the row reads toggle, stretch, note, stretch, then the
    // actions, and the two equal stretches centre the note in the space left. Adding an item ahead
    // of the first stretch means changing both numbers.
    toolbarLayout_->insertWidget(2, note, 0, Qt::AlignVCenter);
    toolbarLayout_->insertStretch(3, 1);
}

ClientFolderEditor* MainView::folderSheet() const { return folderSheet_; }

// Fills the column from top to bottom: the toolbar, the notices whose services exist, then the
// sidebar beside the stack of screens. It only lays out; the first screen comes from showDetail().
void MainView::buildShell() {
    QVBoxLayout* column = column_;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    auto* bar = new QHBoxLayout(toolbar);
    toolbarLayout_ = bar;
    bar->setContentsMargins(8, 6, 12, 6);
    bar->setSpacing(8);
    sidebarToggle_ = new IconButton(QStringLiteral("sidebar.left"), QStringLiteral("Show or hide the sidebar"), {32, 28}, toolbar);
    sidebarToggle_->setInk(false);
    sidebarToggle_->setToolTip(QStringLiteral("Show or hide the sidebar (Ctrl+Super+S)"));
    connect(sidebarToggle_, &QAbstractButton::clicked, this, [this] { toggleSidebar(); });
    // Qt::META is the Super key here, as the tooltip says. The window context makes the shortcut
    // work wherever the focus lies in this window.
    auto* toggleKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S), this);
    toggleKey->setContext(Qt::WindowShortcut);
    connect(toggleKey, &QShortcut::activated, this, [this] { toggleSidebar(); });
    bar->addWidget(sidebarToggle_);
    bar->addStretch(1);
    importButton_ = new IconButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Import audio"), {32, 28}, toolbar);
    importButton_->setToolTip(QStringLiteral("Import an audio file (Ctrl+I)"));
    connect(importButton_, &QAbstractButton::clicked, this, [this] { importAudio(); });
    bar->addWidget(importButton_);
    auto* record = new RecordButton(toolbar);
    record->setToolTip(QStringLiteral("Start or stop recording (Ctrl+R)"));
    // RecordButton is local to this source file, so the view keeps it as a plain button and holds
    // its glyph and text separately for refreshToolbar().
    recordButton_ = record;
    recordControl_ = record->control;
    recordText_ = record->text;
    connect(record, &QAbstractButton::clicked, this, [this] { toggleRecording(); });
    bar->addWidget(record);
    column->addWidget(toolbar);
    // What cannot be written is said above every screen, as nothing else there tells.
    if (services_.unsaved) {
        saveProblem_ = new UnsavedNotice(*services_.unsaved, this);
        column->addWidget(saveProblem_);
    }
    // Edits to to-dos reach their reminders from any screen, so a failure to write them shows over every one.
    if (services_.reminderFollower) {
        reminderProblem_ = new ReminderFollowNotice(*services_.reminderFollower, this);
        column->addWidget(reminderProblem_);
    }

    auto* split = new QHBoxLayout;
    split->setSpacing(0);
    // The callbacks are matched by position. Edit, delete and ask take the same argument, so
    // swapping them would still compile. The sidebar asks for the selection through the first one,
    // which is why showDetail() tells it to refresh after a change.
    sidebar_ = new Sidebar(services_,
                              {[this] { return selection_; },
                               [this](const NavigationItem& item) { setSelection(item); },
                               [this] { newClient(); },
                               [this](const ClientFolder& f) { editClient(f); },
                               [this](const ClientFolder& f) { confirmDeleteClient(f); },
                               [this](const ClientFolder& f) { askAboutClient(f); }},
                              this);
    // Its width follows the window's, never what the screen beside it asks for: a screen whose texts
    // change (the library opening, then in) would otherwise move the split, and all on that screen with it.
    sidebar_->setFixedWidth(kSidebarWidth);
    split->addWidget(sidebar_);
    detail_ = new QStackedWidget(this);
    split->addWidget(detail_, 1);
    column->addLayout(split, 1);
    // An import goes on while the user moves about: its stage and its end show on any screen.
    if (services_.coordinator) {
        importProgress_ = new ImportProgress(*services_.coordinator, detail_, this);
        // The place is looked up from the import button, so the progress stays just before it
        // whatever else is in the toolbar.
        bar->insertWidget(bar->indexOf(importButton_), importProgress_->working(), 0, Qt::AlignVCenter);
    }
}

// The hour comes from the clock in the services, not straight from the system, so a test can set
// it. Without a profile the greeting is made with no name.
QString MainView::greeting() const {
    HomeFeed::Days days;
    const auto& profile = services_.account->account();
    return qs(AccountIdentity::greeting(days.hour(services_.clock->now()),
                                        profile ? profile->fullName : std::optional<std::string>()));
}

// Choosing what is already shown does nothing, so the screen keeps its state; callers with
// something new for an open screen must hand it over themselves, as askAboutClient() does. The
// field is set before showDetail() runs, because that method and the sidebar's callback read the
// new value from it.
void MainView::setSelection(std::optional<NavigationItem> selection) {
    if (selection == selection_) return;
    const auto previous = selection_;
    selection_ = selection;
    showDetail(previous);
}

QWidget* MainView::currentScreen() const { return current_; }

// Null when another kind of screen is shown or none is yet, so callers also use it to ask whether
// a feed is up.
HomeFeedView* MainView::feed() const { return qobject_cast<HomeFeedView*>(current_); }

// An open recording counts first, then the one focused in a feed. On other screens the answer is
// none.
std::optional<Uuid> MainView::recordingInView() const {
    if (selection_ && selection_->kind == NavigationItem::Kind::recording) return selection_->id;
    if (const HomeFeedView* shown = feed()) return shown->focusedRecording();
    return std::nullopt;
}

TodosView* MainView::todos() const { return qobject_cast<TodosView*>(current_); }

// selection_ already holds the new destination, and `previous` only describes what is being left.
// Either the feed is kept and given another client, or the whole screen is replaced; after both,
// the sidebar, the import progress and the coordinator are brought into line.
void MainView::showDetail(const std::optional<NavigationItem>& previous) {
    // Leaving a recording drops the cited moment that opened it.
    if (previous && previous->kind == NavigationItem::Kind::recording && citedMoment_ &&
        citedMoment_->first == previous->id && selection_ != previous)
        citedMoment_.reset();
    const NavigationItem item = selection_.value_or(NavigationItem::home());
    const bool folderToFolder = previous && previous->kind == NavigationItem::Kind::folder &&
                                item.kind == NavigationItem::Kind::folder && feed();
    // From client to client the same feed widget stays and just changes folder. No screen is built
    // or deleted, so the focus handling of the other branch is not needed.
    if (folderToFolder) {
        const auto client = services_.folders->folder(item.id);
        // If the store no longer knows the client, the feed still gets the id, with a general word
        // as its title.
        feed()->setFolder(item.id, client ? qs(client->name) : QStringLiteral("Client"));
    } else {
        // The keyboard, when it was on the screen that goes, goes to the new one's first control; back
        // from a recording, to the recording's row. Not handed along the old screen's controls meanwhile.
        QWidget* focus = QApplication::focusWidget();
        const bool keyboardOnScreen = current_ && current_->isAncestorOf(focus);
        // The focus widget is not null here, since it was found inside the old screen.
        if (keyboardOnScreen) focus->clearFocus();
        // The new screen is built, added and made current before the old one is removed, so the
        // stack does not fall back to another page or stand empty in between. Until current_
        // changes below, feed() and askPage() still answer for the old screen.
        QWidget* next = makeDetail(item);
        detail_->addWidget(next);
        detail_->setCurrentWidget(next);
        if (current_) {
            detail_->removeWidget(current_);
            // The change of selection often starts in a handler of a widget on this very screen,
            // such as a row in the feed. Deleting at once would destroy that widget while its
            // handler is still running, so it waits for the event loop.
            current_->deleteLater();
        }
        current_ = next;
        const bool backFromRecording = previous && previous->kind == NavigationItem::Kind::recording && previous->id;
        // feed() now means the new screen, as current_ has just changed.
        if (keyboardOnScreen && backFromRecording && feed()) feed()->focusRecording(*previous->id);
        // Catches what is left: another kind of screen, or a feed that did not take the focus for
        // that recording.
        if (keyboardOnScreen && !QApplication::focusWidget()) NembitKeyboard::focusFirst(next);
    }
    sidebar_->refreshSelection();
    if (importProgress_) importProgress_->setScreenTellsImports(item.kind == NavigationItem::Kind::devices);
    if (services_.coordinator) {
        const std::optional<Uuid> context =
            item.kind == NavigationItem::Kind::folder ? item.id : std::optional<Uuid>();
        // The context is the open client, or none on any other screen. Opening client A sets A,
        // and going on to one of A's recordings clears it. The setter is called only when the
        // value differs.
        if (services_.coordinator->contextFolderId() != context) services_.coordinator->setContextFolderId(context);
    }
}

QWidget* MainView::makeDetail(const NavigationItem& item) {
    HomeFeedView::Actions feedActions{
        [this](const AudioRecordingSession& r) { openRecording(r.id); },
        [this] { openStudio(); },
        [this](const ClientFolder& f) { askAboutClient(f); },
        [this](const ClientFolder& f, const QString& prompt) { continueInChat(f, prompt); },
        [this](const ClientFolder& f) { editClient(f); },
        [this](const ClientFolder& f) { confirmDeleteClient(f); },
    };
    switch (item.kind) {
    case NavigationItem::Kind::folder: {
        const auto client = services_.folders->folder(item.id);
        return new HomeFeedView(services_, item.id, client ? qs(client->name) : QStringLiteral("Client"),
                                   std::move(feedActions), detail_);
    }
    case NavigationItem::Kind::home:
        return new HomeFeedView(services_, std::nullopt, greeting(), std::move(feedActions), detail_);
    case NavigationItem::Kind::todos:
        return new TodosView(services_, [this](const Uuid& id) { openRecording(id); }, detail_);
    case NavigationItem::Kind::askNembit:
        if (!services_.hasChat())
            return standIn(QStringLiteral("Ask nembit"),
                           QStringLiteral("Asking about your library is not available in this build yet."), false);
        // The page is deleted when another screen takes its place, so its client and handed prompt
        // live in this view. It starts from the stored values and reports changes through the
        // callbacks, and the next Ask page picks up from there.
        return new AskNembitView(
            services_,
            {askFolderId_, askHandedPrompt_, [this](const std::optional<Uuid>& id) { askFolderId_ = id; },
             [this](const std::optional<QString>& prompt) { askHandedPrompt_ = prompt; },
             [this](const Uuid& id, double time) { openCitedMoment(id, time); }},
            detail_);
    case NavigationItem::Kind::devices:
        // An empty factory is a normal case: the production services leave it unset when there is
        // no coordinator.
        if (services_.makeRecordScreen) return services_.makeRecordScreen(detail_);
        return standIn(QStringLiteral("Record"), QStringLiteral("Recording is not available in this build."), false);
    case NavigationItem::Kind::recording: {
        const Uuid id = item.id.value_or(Uuid());
        // The screen shows the transcript: read it now if the library is still bringing it in.
        services_.store->loadDetails(id);
        // The moment counts only for the recording it was cited from; any other recording opens
        // without a start time.
        const std::optional<double> startAt =
            citedMoment_ && citedMoment_->first == id ? std::optional<double>(citedMoment_->second) : std::nullopt;
        auto* screen = new RecordingDetailView(services_, id, [this] { goHome(); },
                                                  RecordingDetailView::DetailTab::notes, startAt, detail_);
        installRecordingChatSheets(*screen, services_);
        installShareSheets(*screen, services_);
        return screen;
    }
    }
    // Each kind returns above. This blank page covers a value outside the enum and keeps the
    // result from being null.
    return standIn(QString(), QString(), false);
}

// Built like a real screen, as a child of the stack, so showDetail() adds and deletes it in the
// same way.
QWidget* MainView::standIn(const QString& title, const QString& sentence, bool withBack) {
    auto* page = new QWidget(detail_);
    page->setObjectName(QStringLiteral("standIn"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(12);
    if (withBack) {
        auto* back = new NembitButton(QStringLiteral("Back"), {NembitButtonStyle::Kind::quiet, true}, page);
        back->setObjectName(QStringLiteral("back"));
        connect(back, &QAbstractButton::clicked, this, [this] { goHome(); });
        column->addWidget(back, 0, Qt::AlignLeft);
    }
    column->addWidget(new NembitText(title, NembitTypeSpec::title, NembitTheme::ink(), page));
    auto* line = new NembitText(sentence, NembitTypeSpec::callout, NembitTheme::inkSecondary(), page);
    line->setObjectName(QStringLiteral("standInSentence"));
    line->setWordWrap(true);
    column->addWidget(line);
    column->addStretch(1);
    return page;
}

// ---- Navigation actions

void MainView::newClient() {
    // A sheet still open is replaced. The sheet deletes itself on closing, so this test relies on
    // folderSheet_ having turned null by then, as a QPointer does.
    if (folderSheet_) folderSheet_->deleteLater();
    // Passing no folder asks the editor for a new client. Once it is created, the window moves to
    // its feed.
    folderSheet_ = new ClientFolderEditor(*services_.folders, std::nullopt,
                                             [this](const ClientFolder& created) { openClient(created); }, this);
    folderSheet_->setAttribute(Qt::WA_DeleteOnClose);
    folderSheet_->open();
}

void MainView::editClient(const ClientFolder& folder) {
    if (folderSheet_) folderSheet_->deleteLater();
    // The callback is empty on purpose: saving an edit leaves the user on the screen they were on.
    folderSheet_ = new ClientFolderEditor(*services_.folders, folder, [](const ClientFolder&) {}, this);
    folderSheet_->setAttribute(Qt::WA_DeleteOnClose);
    folderSheet_->open();
}

// The counts in the message are taken as the question is put, so they describe the library at that
// moment. An empty syncOn counts as sync being off.
void MainView::confirmDeleteClient(const ClientFolder& folder) {
    folderToDelete_ = folder;
    if (deleteAlert_) deleteAlert_->deleteLater();
    // The box closes (and clears the state) before the button's handler runs, so the client travels with it.
    deleteAlert_ = NembitAlert::confirmDestructive(
        this, qs(std::string(ClientFolderDeletion::title)),
        qs(ClientFolderDeletion::message(folder.name, ClientFolderDeletion::recordingCount(*services_.store, folder.id),
                                         ClientFolderDeletion::chatCount(folder.id),
                                         services_.syncOn && services_.syncOn())),
        qs(std::string(ClientFolderDeletion::deleteButton)),
        [this, folder] {
            // The closing handler below has reset the field by now. Without setting it again from
            // the captured copy, deleteClient() would find no client and return.
            folderToDelete_ = folder;
            deleteClient();
        },
        [this] { folderToDelete_.reset(); }, qs(std::string(ClientFolderDeletion::cancelButton)));
}

// The id is copied and the field cleared before the work starts, so a second call finds nothing to
// delete.
void MainView::deleteClient() {
    if (!folderToDelete_) return;
    const Uuid id = folderToDelete_->id;
    folderToDelete_.reset();
    ClientFolderDeletion::perform(id, *services_.store, {}, *services_.folders, [this, id] {
        // Runs once the deletion reports back and looks at the state of that moment: the Ask
        // page's stored client is dropped if it was this one, and the window goes home only if the
        // deleted client's feed is still selected. A user who has moved on stays where they are.
        if (askFolderId_ == id) askFolderId_.reset();
        if (selection_ == NavigationItem::folder(id)) setSelection(NavigationItem::home());
    });
}

void MainView::askAboutClient(const ClientFolder& folder) {
    // The client reaches the Ask page in one of two ways. If the page is already open,
    // setSelection() does nothing, so the page is told directly. If not, makeDetail() reads the
    // field while building the page, which is why it is set first.
    askFolderId_ = folder.id;
    if (AskNembitView* page = askPage()) page->setFolderId(askFolderId_);
    setSelection(NavigationItem::askNembit());
}

void MainView::continueInChat(const ClientFolder& folder, const QString& prompt) {
    // Works as askAboutClient() does, with a prompt as well. Both fields are stored before the
    // page is touched, and an open page gets the client before the prompt.
    askHandedPrompt_ = prompt;
    askFolderId_ = folder.id;
    if (AskNembitView* page = askPage()) {
        page->setFolderId(askFolderId_);
        page->setHandedPrompt(askHandedPrompt_);
    }
    setSelection(NavigationItem::askNembit());
}

AskNembitView* MainView::askPage() const { return qobject_cast<AskNembitView*>(current_); }

void MainView::openRecording(const Uuid& id) { setSelection(NavigationItem::recording(id)); }

void MainView::openCitedMoment(const Uuid& id, double time) {
    // Stored first, because makeDetail() reads it while building the screen. If recording A is
    // open and a moment in B is cited, showDetail() compares A's id with B's and keeps the moment;
    // leaving B later drops it, so B then opens from the feed without a start time.
    citedMoment_ = std::make_pair(id, time);
    setSelection(NavigationItem::recording(id));
}

void MainView::openClient(const ClientFolder& folder) { setSelection(NavigationItem::folder(folder.id)); }

void MainView::openStudio() { setSelection(NavigationItem::devices()); }

void MainView::goHome() { setSelection(NavigationItem::home()); }

// ---- Toolbar

bool MainView::sidebarShown() const { return sidebar_ && !sidebar_->isHidden(); }

// The user's choice overrides the automatic fold, so the flag is cleared and a sidebar hidden by
// hand does not come back when the window widens. sidebarShown() asks for the widget's own hidden
// flag, so it also answers rightly while the window is not on screen.
void MainView::toggleSidebar() {
    sidebarFolded_ = false;
    sidebar_->setVisible(!sidebarShown());
}

// Acts only when the width crosses foldSidebarBelow, not on each resize. A shown sidebar is hidden
// on the way down and marked as folded, and only that mark brings it back on the way up. One the
// user had already hidden gets no mark and stays hidden. The test for a sidebar covers the view
// built without services, which has none.
void MainView::resizeEvent(QResizeEvent* event) {
    NembitPaper::resizeEvent(event);
    const bool narrow = width() < foldSidebarBelow;
    if (!sidebar_ || narrow == narrow_) return;
    narrow_ = narrow;
    // Shown in a narrow window (by the toggle), it gives up some of its width.
    sidebar_->setFixedWidth(narrow ? kNarrowSidebarWidth : kSidebarWidth);
    if (narrow && sidebarShown()) {
        sidebar_->hide();
        sidebarFolded_ = true;
    } else if (!narrow && sidebarFolded_) {
        sidebar_->show();
        sidebarFolded_ = false;
    }
}

// Only raises a flag on the coordinator. The chooser is opened by syncFileImporter() when the
// coordinator reports a change, so a request raised elsewhere takes the same path.
void MainView::importAudio() {
    if (services_.coordinator) services_.coordinator->setShowingFileImporter(true);
}

// Stopping leaves the user on the current screen, while starting also moves to the devices screen,
// where the capture panel is.
void MainView::toggleRecording() {
    CaptureCoordinator* coordinator = services_.coordinator;
    if (!coordinator) return;
    if (coordinator->isRecording()) {
        coordinator->stopRecording();
        return;
    }
    coordinator->startRecording();
    setSelection(NavigationItem::devices());
}

void MainView::importPicked(const QStringList& files) {
    if (!services_.coordinator || files.isEmpty()) return;
    std::vector<std::filesystem::path> paths;
    // toStdString() gives UTF-8, which std::filesystem::path on Linux takes as the file name's
    // bytes, so names with accents come through unchanged.
    for (const QString& file : files) paths.emplace_back(file.toStdString());
    services_.coordinator->importAudioFiles(std::move(paths), std::nullopt);
}

// Derives the whole toolbar from the coordinator's present state and keeps nothing from the last
// call, so it can run at any time once buildShell() has made the buttons. With no coordinator both
// buttons are disabled.
void MainView::refreshToolbar() {
    const CaptureCoordinator* c = services_.coordinator;
    const bool recording = c && c->isRecording();
    importButton_->setEnabled(c && !c->isRecording() && !c->isProcessing());
    // A copy off the card ends by itself: nothing here stops it, and it is no recording.
    const bool copying = c && c->isCopyingFromCard();
    // Recording itself is missing from these conditions because the same button stops it. The
    // import button above, by contrast, is off while recording.
    recordButton_->setEnabled(c && !c->isStartingRecording() && !c->isProcessing() && !copying);
    recordControl_->setRecording(recording && !copying);
    const QString copyingText = QString::fromUtf8("Copying\u2026");
    // Copying is tested before recording, so it wins if both hold: the text says so, the glyph
    // rests and the button is disabled. The accessible name below follows the same order and must
    // be changed along with this.
    recordText_->setPlainText(copying ? copyingText : recording ? QStringLiteral("Stop") : QStringLiteral("Record"));
    recordButton_->setAccessibleName(copying     ? copyingText
                                     : recording ? QStringLiteral("Stop recording")
                                                 : QStringLiteral("Start recording"));
}

void MainView::syncFileImporter() {
    CaptureCoordinator* c = services_.coordinator;
    // The coordinator reports many changes while the chooser is open, and the flag is still up
    // then. The test of fileImporter_ keeps each of them from opening another one.
    if (!c || !c->showingFileImporter() || fileImporter_) return;
    auto* panel = new QFileDialog(this, QStringLiteral("Import audio file\u2026"));
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilters(CaptureView::audioFileFilters());
    // The offscreen platform has no system dialog to show, so Qt's own is used there.
    panel->setOption(QFileDialog::DontUseNativeDialog, QGuiApplication::platformName() == "offscreen");
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    NembitKeyboard::handBackAfterChooser(panel);
    connect(panel, &QFileDialog::filesSelected, this, [this](const QStringList& chosen) { importPicked(chosen); });
    // Closing the panel in any way puts the flag back.
    connect(panel, &QDialog::finished, this, [this] {
        // Lowering the flag matters after a cancel too. If it stayed up, the next change of the
        // coordinator would open the chooser again unasked.
        if (services_.coordinator) services_.coordinator->setShowingFileImporter(false);
    });
    // Stored before open(), so a change reported while the panel is opening already finds it
    // there.
    fileImporter_ = panel;
    panel->open();
}

} // namespace nembit
