/*
 * Shows the to-dos found in the recordings' notes as a filterable list with a details pane, and
 * sends them on as a Markdown brief or as reminders. The filter, search text and client live in
 * members, and refresh() turns them and the store's recordings into entries_, from which the rows,
 * counts, brief and reminders are made. A row's click goes to toggle() or select(), and both end
 * in refresh(). Changes signalled by the stores come through scheduleRefresh() instead. The pane
 * draws from selectedTodo_, a copy kept apart from entries_, so it can show a to-do that the
 * filter hides.
 */
#include "ui/main/TodosView.h"

#include "app/PlatformWording.h"
#include "base/AtomicFile.h"
#include "base/LocalDateText.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "outputs/RecordingDelivery.h"
#include "ui/chat/ChatParts.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChevron.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTagFlow.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitToastView.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/main/ScreenParts.h"
#include "ui/kit/SegmentedControl.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }



// The task and its meta line: a flat button over them, so the keyboard reaches the details too.
class TaskButton : public QAbstractButton {
public:
    explicit TaskButton(QWidget* parent) : QAbstractButton(parent) {}

protected:
    // QAbstractButton leaves painting pure virtual, so an override is required. It stays empty
    // because the texts and the chevron laid out inside the button draw themselves.
    void paintEvent(QPaintEvent*) override {}
};

// One to-do: the tick box, then the task and its meta line as one button.
class TodoRow : public RowHighlight {
public:
    // The row shows the entry as it was when built and never updates itself. Ticking or selecting
    // calls back into the view, whose refresh() replaces the row with a new one.
    TodoRow(const TodoList::Entry& entry, bool selected, std::function<void()> onToggle, std::function<void()> onSelect,
            QWidget* parent)
        : RowHighlight(parent), itemId_(entry.item.id), onSelect_(std::move(onSelect)) {
        setSelected(selected);
        setToolTip(QStringLiteral("Show this to-do's details"));
        setCursor(Qt::PointingHandCursor);
        const bool done = entry.item.isCompleted;
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 12, 8, 12);
        row->setSpacing(12);
        box_ = new IconButton(done ? QStringLiteral("checkmark.square") : QStringLiteral("square"),
                              done ? QStringLiteral("Mark as open") : QStringLiteral("Mark as done"), {28, 28}, this);
        box_->setObjectName(QStringLiteral("todoCheckbox"));
        box_->setInk(!done);
        QObject::connect(box_, &QAbstractButton::clicked, this, [onToggle] { onToggle(); });
        row->addWidget(box_, 0, Qt::AlignTop);
        open_ = new TaskButton(this);
        open_->setObjectName(QStringLiteral("todoDetails"));
        // The button has no text of its own, only child widgets, so a screen reader needs the task
        // given as its name.
        open_->setAccessibleName(qs(entry.item.task));
        open_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QObject::connect(open_, &QAbstractButton::clicked, this, [this] {
            if (onSelect_) onSelect_();
        });
        auto* content = new QHBoxLayout(open_);
        content->setContentsMargins(0, 0, 0, 0);
        content->setSpacing(12);
        row->addWidget(open_, 1);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        auto* task = new NembitText(qs(entry.item.task), NembitTypeSpec::body,
                                    done ? NembitTheme::inkSecondary() : NembitTheme::ink(), open_);
        // Clicks pass through the text to the button beneath it. Without this the label would be
        // the widget under the mouse and the button would miss the click. The meta pieces and the
        // chevron do the same.
        task->setAttribute(Qt::WA_TransparentForMouseEvents);
        task->setWordWrap(true);
        if (done) {
            QFont font = task->font();
            font.setStrikeOut(true);
            task->setFont(font);
        }
        lines->addWidget(task);
        auto* meta = new QHBoxLayout;
        meta->setSpacing(6);
        // Adds one piece to the meta line. The layout's count tells the title apart: it is added
        // first, at count 0, and keeps a policy that can shrink, while later pieces are fixed.
        // With an owner and a due date the line holds five pieces: title, dot, owner, dot, date.
        auto add = [&](const QString& text) {
            auto* piece = new NembitText(text, NembitTypeSpec::footnote, NembitTheme::inkSecondary(), open_);
            piece->setAttribute(Qt::WA_TransparentForMouseEvents);
            piece->setSingleLine(true);
            // Only the recording's title gives way on a narrow row; the owner and the day stay whole.
            if (meta->count() > 0) piece->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            meta->addWidget(piece);
        };
        add(qs(entry.recording.title));
        // An owner that is present but empty counts as none, as does an empty due date below.
        // Otherwise the line would show a separator dot with nothing after it.
        if (entry.item.assignee && !entry.item.assignee->empty()) {
            add(QStringLiteral("\u00B7"));
            add(qs(*entry.item.assignee));
        }
        if (entry.item.dueDate && !entry.item.dueDate->empty()) {
            add(QStringLiteral("\u00B7"));
            add(qs(*entry.item.dueDate));
        }
        // Takes up the spare width, so the pieces stay together at the left.
        meta->addStretch(1);
        lines->addLayout(meta);
        content->addLayout(lines, 1);
        auto* chevron = new NembitChevron(open_);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        content->addWidget(chevron);
    }
    const Uuid& itemId() const { return itemId_; }
    // The row's two controls: the tick box, and the button that shows the details.
    QAbstractButton* tickBox() const { return box_; }
    QAbstractButton* detailsButton() const { return open_; }

protected:
    // Handles clicks on the parts of the row outside its two buttons, such as the margins. The
    // release must still lie inside the row, so pressing and dragging away selects nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && onSelect_) onSelect_();
    }

private:
    Uuid itemId_;
    IconButton* box_;
    QAbstractButton* open_;
    std::function<void()> onSelect_;
};

} // namespace

// The parameter services has been moved from by the time toast_ is built, so the clock is read
// from the member services_. That needs services_ to be declared before toast_ in the class, as
// members are initialised in declaration order.
TodosView::TodosView(LibraryServices services, std::function<void(const Uuid&)> onOpenRecording,
                           QWidget* parent)
    : QWidget(parent), services_(std::move(services)), onOpenRecording_(std::move(onOpenRecording)),
      toast_(*services_.clock) {
    setObjectName(QStringLiteral("TodosView"));
    refreshLater_ = new Deferred([this] { refresh(); }, this);
    // saveBrief() asks for its path through this function, so the dialog can be replaced without
    // touching the saving code. Cancelling the dialog gives an empty string, which saveBrief()
    // takes as a no.
    chooseSavePath = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("Markdown (*.md)"));
    };
    auto* screen = new QHBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);
    auto* main = new QWidget(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(32, 24, 32, 0);
    column->setSpacing(16);
    screen->addWidget(main, 1);

    auto* exports = new QWidget(main);
    // A window too narrow for both buttons on one line puts the second under the first.
    auto* exportRow = new NembitTagFlow(8, exports);
    exportRow->setContentsMargins(0, 0, 0, 0);
    brief_ = new MenuButton(QStringLiteral("Claude Code brief"), QStringLiteral("doc.text"), exports);
    brief_->setToolTip(QStringLiteral("Export the to-dos shown as a Markdown brief for Claude Code"));
    connect(brief_->menu()->addAction(QStringLiteral("Copy brief")), &QAction::triggered, this, [this] { copyBrief(); });
    connect(brief_->menu()->addAction(QStringLiteral("Save brief\u2026")), &QAction::triggered, this, [this] { saveBrief(); });
    connect(brief_->menu()->addAction(QStringLiteral("Share brief\u2026")), &QAction::triggered, this, [this] { shareBrief(); });
    reminders_ = new NembitButton(QStringLiteral("Add open to-dos to ") +
                                      QString::fromStdString(std::string(PlatformWording::reminders)),
                                  {NembitButtonStyle::Kind::quiet, true}, exports);
    reminders_->setSystemImage(QStringLiteral("checklist"));
    reminders_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(reminders_, &QAbstractButton::clicked, this, [this] { addOpenToReminders(); });
    exportRow->addWidget(brief_);
    exportRow->addWidget(reminders_);
    title_ = new ScreenTitle(QStringLiteral("To-dos"), exports, main);
    column->addWidget(title_);

    search_ = new NembitSearchField(qs(std::string(TodoList::searchPrompt)), QString(), main);
    column->addWidget(search_);
    // Typing comes in here and setSearchText() may write back to the field; the equality check
    // there ends the round trip.
    connect(search_, &NembitSearchField::textChanged, this, [this](const QString& text) { setSearchText(text); });

    auto* filters = new QHBoxLayout;
    filters->setSpacing(12);
    status_ = new SegmentedControl({{int(TodoList::Status::open), QStringLiteral("Open")},
                                       {int(TodoList::Status::completed), QStringLiteral("Completed")},
                                       {int(TodoList::Status::all), QStringLiteral("All")}},
                                      main);
    status_->setMaximumWidth(360);
    status_->setAccessibleName(QStringLiteral("Show"));
    connect(status_, &SegmentedControl::selectionChanged, this,
            [this](const QVariant& value) { setFilter(TodoList::Status(value.toInt())); });
    client_ = new MenuButton(QStringLiteral("All clients"), QStringLiteral("folder"), main);
    // The menu is filled each time it opens, so it lists the clients as they are then and puts the
    // tick on the current choice.
    connect(client_->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = client_->menu();
        menu->clear();
        QAction* all = menu->addAction(QStringLiteral("All clients"));
        if (!folderId_) all->setIcon(NembitSymbol::icon(QStringLiteral("checkmark"), NembitTheme::ink()));
        connect(all, &QAction::triggered, this, [this] { setFolder(std::nullopt); });
        menu->addSeparator();
        for (const ClientFolder& folder : services_.folders->folders()) {
            QAction* item = menu->addAction(qs(folder.name));
            if (folderId_ == folder.id) item->setIcon(NembitSymbol::icon(QStringLiteral("checkmark"), NembitTheme::ink()));
            // The action keeps its own copy of the id, because folder is a reference into the
            // store's list, which may have changed by the time the action is triggered.
            const Uuid id = folder.id;
            connect(item, &QAction::triggered, this, [this, id] { setFolder(id); });
        }
    });
    filters->addWidget(status_);
    filters->addWidget(client_);
    filters->addStretch(1);
    column->addLayout(filters);

    toastBox_ = new QWidget(main);
    toastLayout_ = new QVBoxLayout(toastBox_);
    toastLayout_->setContentsMargins(-16, 0, -16, 0);
    column->addWidget(toastBox_);

    scroll_ = new QScrollArea(main);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The area itself takes no focus, so the Tab key goes to the rows' buttons without an extra
    // stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    listBody_ = new QWidget;
    list_ = new QVBoxLayout(listBody_);
    list_->setContentsMargins(0, 0, 0, 20);
    list_->setSpacing(0);
    scroll_->setWidget(listBody_);
    // This has to follow setWidget(), which turns on background filling for the widget it is
    // given. Set earlier, it would be undone and the list would paint over the screen's
    // background.
    listBody_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    empty_ = new QWidget(main);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->setSpacing(12);
    emptyColumn->setAlignment(Qt::AlignCenter);
    auto* symbol = new QLabel(empty_);
    symbol->setPixmap(NembitSymbol::pixmap(QStringLiteral("checkmark.square"), NembitTheme::inkTertiary(), 34, devicePixelRatioF()));
    emptyColumn->addWidget(symbol, 0, Qt::AlignCenter);
    emptyTitle_ = new NembitText(QString(), NembitTypeSpec::title3, NembitTheme::ink(), empty_);
    emptyColumn->addWidget(emptyTitle_, 0, Qt::AlignCenter);
    auto* hint = new NembitText(QStringLiteral("To-dos from the notes of your recordings appear here."),
                                NembitTypeSpec::callout, NembitTheme::inkSecondary(), empty_);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(hint, 0, Qt::AlignCenter);
    column->addWidget(empty_, 1);

    pane_ = new SidePane(280, this);
    screen->addWidget(pane_);

    // The connections are kept in a member, and the store and folder signals only schedule a
    // refresh, while the toast's signal redraws the toast at once.
    connections_.push_back(services_.store->recordingsChanged.connect([this] { scheduleRefresh(); }));
    connections_.push_back(services_.folders->foldersChanged.connect([this] { scheduleRefresh(); }));
    connections_.push_back(toast_.changed.connect([this] { refreshToast(); }));
    // The first fill comes last, since refresh() uses the widgets made above, from the title to
    // the side pane.
    refresh();
}

// alive_ is shared with work that may finish after the view is gone; see addOpenToReminders(),
// which holds only a weak pointer to it.
TodosView::~TodosView() { *alive_ = false; }

QWidget* TodosView::sidePane() const { return pane_; }

void TodosView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The test is on the width left for the main column, not on the whole view. With a pane 280
    // wide, a view of 960 leaves 680 and stacks the title and its buttons, while a view of 980
    // leaves exactly 700 and does not.
    title_->setStacked(width() - pane_->width() < 700);
}

// Counts within entries_, so after the status, client and search filters, not over the whole
// library. With three to-dos shown and one of them done, the title reads "3 shown · 2 open".
std::size_t TodosView::openCount() const {
    return std::size_t(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e.item.isCompleted; }));
}

// Serves both the control and callers in code. The control is written only when it shows another
// status, so a choice made on the control is not set on it again.
void TodosView::setFilter(TodoList::Status status) {
    filter_ = status;
    if (status_->selection().toInt() != int(status)) status_->setSelection(int(status));
    refresh();
}

// The new text is stored before the field is changed. The field's textChanged signal then calls
// back with a text equal to searchText_ and returns at the first line, so the list is refreshed
// once.
void TodosView::setSearchText(const QString& text) {
    if (searchText_ == text) return;
    searchText_ = text;
    if (search_->text() != text) search_->setText(text);
    refresh();
}

void TodosView::setFolder(std::optional<Uuid> folderId) {
    folderId_ = folderId;
    refresh();
}

// Keeps a copy of the entry, not a reference or an index, because refresh() replaces entries_ and
// may leave this to-do out of it.
void TodosView::select(const TodoList::Entry& entry) {
    selectedTodo_ = entry;
    refresh();
}

// Works from ids, since the entry is a copy from when the row was drawn. If the recording, its
// to-dos or this one item has gone from the store since, it returns before modify() and nothing is
// written.
void TodosView::toggle(const TodoList::Entry& entry) {
    const AudioRecordingSession* held = services_.store->recording(entry.recording.id);
    if (!held || !held->actionItems) return;
    const auto& items = *held->actionItems;
    if (std::none_of(items.begin(), items.end(), [&](const ActionItem& i) { return i.id == entry.item.id; })) return;
    // The store's current copy, so edits made since the list was drawn survive.
    const auto saved = services_.store->modify(entry.recording.id, [&](AudioRecordingSession& r) {
        // Dereferencing actionItems relies on the checks above having found the list and the item.
        for (ActionItem& item : *r.actionItems)
            if (item.id == entry.item.id) {
                // Flips the stored value, not the one in the entry passed in.
                item.isCompleted = !item.isCompleted;
                break;
            }
    });
    // The pane holds its own copy of the selected to-do, so it has to be given the saved one or it
    // would go on showing the old status. If modify() returns nothing, the old copy stays.
    if (saved && selectedTodo_ && selectedTodo_->item.id == entry.item.id)
        for (const ActionItem& item : *saved->actionItems)
            if (item.id == entry.item.id) selectedTodo_ = TodoList::Entry{*saved, item};
    // Under the Open filter a to-do just ticked leaves the list here, though the pane still shows
    // it if it was selected.
    refresh();
}

void TodosView::scheduleRefresh() {
    refreshLater_->schedule();
}

// Rebuilds the whole screen from the members: entries first, then title, buttons, list, pane and
// toast. The entries must come first, as the counts and the enabled states are read from them. It
// can run inside a click on one of the rows it replaces, so the old rows must not be destroyed on
// the spot.
void TodosView::refresh() {
    entries_ = TodoList::entries(services_.store->recordings(), folderId_, filter_, searchText_.toStdString());
    std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.recording.createdAt.secondsSinceReferenceDate > b.recording.createdAt.secondsSinceReferenceDate;
    });
    title_->setMeta(QStringLiteral("%1 shown \u00B7 %2 open").arg(entries_.size()).arg(openCount()));
    // The brief exports what is shown, so it needs at least one entry of either status; the
    // reminders need an open one.
    brief_->button()->setEnabled(!entries_.empty());
    reminders_->setEnabled(openCount() > 0);
    const auto current = services_.folders->folder(folderId_);
    client_->setVisible(!services_.folders->folders().empty());
    client_->setText(current ? qs(current->name) : QStringLiteral("All clients"));
    client_->button()->setAccessibleName(QStringLiteral("Client: ") + (current ? qs(current->name) : QStringLiteral("all clients")));

    // The list is made again: the keyboard stays on the to-do it was on, or at its place when it went.
    std::optional<std::pair<Uuid, bool>> focused;
    // The row's place is kept beside its id, for the case where the to-do is no longer in the new
    // list.
    int focusedAt = 0;
    QWidget* focus = QApplication::focusWidget();
    if (focus && listBody_->isAncestorOf(focus)) {
        const QList<QWidget*> rows = rowWidgets();
        for (int i = 0; i < rows.size(); ++i)
            if (auto* row = static_cast<TodoRow*>(rows[i]); row->isAncestorOf(focus)) {
                // Remembers the to-do and which of its two controls had the focus: true for the
                // tick box, false for the details button.
                focused.emplace(row->itemId(), focus == row->tickBox());
                focusedAt = i;
            }
        // Not handed down the old rows as each one goes.
        focus->clearFocus();
    }
    clearLayoutLater(list_);
    scroll_->setVisible(!entries_.empty());
    empty_->setVisible(entries_.empty());
    // The first text is used only when nothing narrows the list beyond the Open status; with a
    // search or a client set, there may be open to-dos elsewhere.
    emptyTitle_->setPlainText(filter_ == TodoList::Status::open && searchText_.isEmpty() && !folderId_
                                  ? QStringLiteral("No to-dos open.")
                                  : QStringLiteral("No matching to-dos"));
    if (!entries_.empty()) {
        list_->addWidget(new Line(NembitTheme::ink(), listBody_));
        for (const auto& entry : entries_) {
            const bool selected = selectedTodo_ && selectedTodo_->item.id == entry.item.id;
            // Each callback captures a copy of the entry. A reference into entries_ would dangle
            // once refresh() replaced the vector, while a row of the earlier list may still be
            // handling its click.
            list_->addWidget(new TodoRow(entry, selected, [this, entry] { toggle(entry); },
                                         [this, entry] { select(entry); }, listBody_));
            list_->addWidget(new Line(NembitTheme::rule(), listBody_));
        }
        // Rows keep to the top with a stretch after them: aligning the list to the top would give
        // each row the height of its widest layout, cutting the lines a narrower list wraps onto.
        list_->addStretch(1);
    }
    if (focused) {
        const QList<QWidget*> rows = rowWidgets();
        // Starts from the old place, held within the new list. If the focus was on the last of
        // five rows, index 4, and that to-do went, four rows remain and min(4, 3) gives the new
        // last row. The loop below overrides this when the same to-do is still listed.
        auto* row = rows.isEmpty() ? nullptr : static_cast<TodoRow*>(rows[std::min<int>(focusedAt, int(rows.size()) - 1)]);
        for (QWidget* each : rows)
            if (static_cast<TodoRow*>(each)->itemId() == focused->first) row = static_cast<TodoRow*>(each);
        if (row) {
            showLaidOut(list_);
            (focused->second ? row->tickBox() : row->detailsButton())->setFocus(Qt::OtherFocusReason);
        }
    }
    refreshPane();
    refreshToast();
}

QList<QWidget*> TodosView::rowWidgets() const {
    QList<QWidget*> rows;
    // The rules between rows fail the cast, and the stretch at the end has a null widget, which
    // qobject_cast passes on as null.
    for (int i = 0; i < list_->count(); ++i)
        if (auto* row = qobject_cast<RowHighlight*>(list_->itemAt(i)->widget())) rows.append(row);
    return rows;
}

void TodosView::refreshPane() {
    QVBoxLayout* column = pane_->column();
    // Must be a named local made before the column is cleared: it lives until the function
    // returns, by either path, and so spans the removal and the refilling.
    const NembitKeepFocus kept(pane_);
    clearLayoutLater(column);
    column->addWidget(new NembitSectionLabel(QStringLiteral("To-do"), pane_));
    if (!selectedTodo_) {
        auto* line = new NembitText(QStringLiteral("Select a to-do to see who owns it and when it is due, or to open the "
                                                   "recording it came from."),
                                    NembitTypeSpec::callout, NembitTheme::inkSecondary(), pane_);
        line->setWordWrap(true);
        column->addWidget(line);
        column->addStretch(1);
        return;
    }
    const TodoList::Entry& entry = *selectedTodo_;
    auto* task = new NembitText(qs(entry.item.task), NembitTypeSpec::title3, NembitTheme::ink(), pane_);
    task->setObjectName(QStringLiteral("todoTask"));
    task->setWordWrap(true);
    column->addWidget(task);
    column->addWidget(new NembitRule(0, pane_));
    auto line = [&](const QString& label, const QString& value, bool measured) {
        auto* detail = new DetailLine(label, value, measured, pane_);
        // Names each line after its label, for example "detail:Due", so that it can be found among
        // the pane's children.
        detail->setObjectName(QStringLiteral("detail:") + label);
        column->addWidget(detail);
    };
    line(QStringLiteral("From"), qs(entry.recording.title), false);
    line(QStringLiteral("Date"), qs(localDateTimeText(entry.recording.createdAt)), true);
    // A recording without a client, or whose client is not found, gets no Client line.
    if (const auto client = services_.folders->folder(entry.recording.clientFolderId))
        line(QStringLiteral("Client"), qs(client->name), false);
    if (entry.item.assignee && !entry.item.assignee->empty()) line(QStringLiteral("Owner"), qs(*entry.item.assignee), false);
    if (entry.item.dueDate && !entry.item.dueDate->empty()) line(QStringLiteral("Due"), qs(*entry.item.dueDate), false);
    line(QStringLiteral("Status"), entry.item.isCompleted ? QStringLiteral("Done") : QStringLiteral("Open"), false);
    column->addStretch(1);
    auto* open = new NembitButton(QStringLiteral("Open recording"), {NembitButtonStyle::Kind::primary, false}, pane_);
    open->setObjectName(QStringLiteral("openRecording"));
    open->setSystemImage(QStringLiteral("arrow.up.forward.square"));
    // Copied, because entry refers to selectedTodo_, which may hold another to-do when the button
    // is clicked.
    const Uuid id = entry.recording.id;
    connect(open, &QAbstractButton::clicked, this, [this, id] {
        if (onOpenRecording_) onOpenRecording_(id);
    });
    column->addWidget(open);
}

// Runs on the toast's own signal and at the end of refresh(). The box is hidden when there is no
// toast, so it takes no room in the column.
void TodosView::refreshToast() {
    clearLayoutLater(toastLayout_);
    if (const auto& toast = toast_.current())
        toastLayout_->addWidget(new NembitToastView(*toast, [this] { toast_.dismiss(); }, toastBox_));
    toastBox_->setVisible(toast_.current().has_value());
}

// Built from entries_, so the brief holds just the to-dos on screen, in the same order, headed by
// the client's data only when one is chosen.
QString TodosView::briefText() const {
    const auto folder = services_.folders->folder(folderId_);
    return qs(TodoList::exportText(folder ? std::optional<std::string>(folder->name) : std::nullopt, entries_));
}

QString TodosView::proposedBriefName() const {
    const auto folder = services_.folders->folder(folderId_);
    return briefFileName(folder ? qs(folder->name) : QStringLiteral("nembit"));
}

// Makes a file name from a client's name in three steps: replace characters, fall back if blank,
// then cut to length. The order matters, since the length must be measured on the final
// characters. "A/B" becomes "A-B to-dos.md".
QString TodosView::briefFileName(const QString& client) {
    static const QString suffix = QStringLiteral(" to-dos.md");
    // The name stays as the user wrote it, but for what no file name can hold: "/" would make a folder path,
    // and control characters are replaced too.
    QString name;
    for (const QChar c : client) name += c == QLatin1Char('/') || c.category() == QChar::Other_Control ? QChar(u'-') : c;
    // A name that is empty or only spaces would leave the file with nothing but the suffix.
    if (name.trimmed().isEmpty()) name = QStringLiteral("nembit");
    // A file name holds 255 bytes: a longer name is cut between characters as the reader sees them.
    const qsizetype room = 255 - suffix.toUtf8().size();
    if (name.toUtf8().size() > room) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
        qsizetype end = 0, bytes = 0;
        // Goes from one character boundary to the next until toNextBoundary() gives -1 at the end.
        // A name of 130 "é", two bytes each, measures 260: 122 of them make 244, the next would
        // make 246, so the cut falls after 122.
        for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
            // Adds only the piece between the last accepted boundary and this one, so the running
            // total never measures the same text twice.
            bytes += QStringView(name).mid(end, next - end).toUtf8().size();
            if (bytes > room) break;
            end = next;
        }
        name.truncate(end);
    }
    return name + suffix;
}

void TodosView::copyBrief() {
    QApplication::clipboard()->setText(briefText());
    toast_.show("The Claude Code brief is on the clipboard.", Toast::Kind::success);
}

// Cancelling ends quietly with no toast. The success toast comes after the write has returned, and
// a write that throws ends in the failure toast with the reason.
void TodosView::saveBrief() {
    const QString path = chooseSavePath ? chooseSavePath(proposedBriefName()) : QString();
    if (path.isEmpty()) return;
    try {
        writeFileAtomically(path.toStdString(), briefText().toStdString());
        toast_.show("Saved " + QFileInfo(path).fileName().toStdString() + ".", Toast::Kind::success);
    } catch (const std::exception& e) {
        toast_.show(std::string("The brief could not be saved: ") + e.what(), Toast::Kind::failure);
    }
}

void TodosView::shareBrief() { toast_.set(chatParts::shareBriefByMail(briefText(), services_.openURL)); }

// Sends the open to-dos among those shown, plus the completed ones of the whole library. With two
// open ones shown and five done in all recordings, seven items go out.
void TodosView::addOpenToReminders() {
    std::vector<ActionItem> items;
    for (const auto& entry : entries_)
        if (!entry.item.isCompleted) items.push_back(entry.item);
    // Checked before the done ones are added, so with no open to-do shown nothing is sent at all.
    // The service is optional and may be unset.
    if (items.empty() || !services_.addReminders) return;
    // Every done one goes too, shown or not, so that a reminder sent before is marked done.
    for (const AudioRecordingSession& recording : services_.store->recordings())
        for (const ActionItem& item : recording.actionItems.value_or(std::vector<ActionItem>{}))
            if (item.isCompleted) items.push_back(item);
    // The answer may arrive after the view has been destroyed. A weak pointer lets the callback
    // find that out before it touches this, without keeping alive_ itself in existence.
    std::weak_ptr<bool> alive = alive_;
    services_.addReminders(std::move(items), RecordingDelivery::kReminderList,
                           [this, alive](std::optional<CalendarManager::RemindersSent> sent,
                                         std::optional<CalendarManager::ReminderList> list, std::string problem) {
        if (alive.expired()) return;
        // A missing result means the reminders were not added, and problem then supplies the text
        // of the failure toast.
        if (sent)
            toast_.set(RecordingDelivery::remindersToast(*sent, list));
        else
            toast_.show(RecordingDelivery::remindersNotAdded(problem), Toast::Kind::failure);
    });
}

} // namespace nembit
