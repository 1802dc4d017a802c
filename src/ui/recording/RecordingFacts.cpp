/*
 * Builds a column of widgets from one session: fact rows, archive and Teams state, send buttons
 * and to-do rows. Data comes in through `present`, which stops early when a snapshot of the shown
 * values equals the last one, and otherwise clears the column and makes the pieces again. Control
 * goes out through clicks: the buttons run the screen's callbacks, and a to-do row asks the store
 * to toggle its item. The click handlers change no widget themselves; new state shows once
 * `present` is called with changed values.
 */
#include "ui/recording/RecordingFacts.h"

#include "app/PlatformWording.h"
#include "base/WholeSeconds.h"
#include "library/ActionItem.h"
#include "library/AudioRecordingSession.h"
#include "library/RecordingStore.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitTagButton.h"
#include "ui/kit/NembitTagFlow.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/main/ScreenParts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Absent and empty count the same, so an empty assignee, due date or meeting title draws nothing
// instead of a blank piece. Spaces alone still count as text.
bool presentText(const std::optional<std::string>& text) { return text && !text->empty(); }

NembitButton* quietButton(const QString& text, QWidget* parent) {
    return new NembitButton(text, {NembitButtonStyle::Kind::quiet, true}, parent);
}

} // namespace

// ---- To-do row

QString TodoTickRow::taskLine(const ActionItem& item) {
    // The label reads this as rich text, so the task and the assignee are both escaped; a task
    // such as "a < b" could otherwise be taken for markup.
    const QString task = qs(item.task).toHtmlEscaped();
    if (!presentText(item.assignee)) return task;
    return QStringLiteral("<span style=\"font-weight:600\">") + qs(*item.assignee).toHtmlEscaped() +
           QStringLiteral("</span> ") + task;
}

// Copies what it shows out of `item` and keeps no reference to it. `due_` stays null when there is
// no due date, so callers of `dueView` must check.
TodoTickRow::TodoTickRow(const ActionItem& item, QWidget* parent)
    : QAbstractButton(parent), completed_(item.isCompleted) {
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The task wraps, so the row's height depends on the width it is given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The tick is only a picture, so its state is put into words for screen readers. The task goes
    // in unescaped here, because this is plain text.
    setAccessibleName((completed_ ? QStringLiteral("Done, ") : QStringLiteral("Not done, ")) + qs(item.task));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    auto* box = new QLabel(this);
    box->setObjectName(QStringLiteral("todoCheck"));
    // The colours and the pixel ratio are read once, while the row is built.
    box->setPixmap(NembitSymbol::pixmap(completed_ ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                                        completed_ ? NembitTheme::ink().current() : NembitTheme::outline().current(),
                                        16, devicePixelRatioF()));
    row->addWidget(box, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    task_ = new QLabel(this);
    task_->setObjectName(QStringLiteral("todoTask"));
    task_->setTextFormat(Qt::RichText);
    task_->setWordWrap(true);
    task_->setText(taskLine(item));
    QFont font = NembitTypeModifier(NembitTypeSpec::callout).font();
    font.setStrikeOut(completed_);
    task_->setFont(font);
    QPalette palette = task_->palette();
    palette.setColor(QPalette::WindowText,
                     completed_ ? NembitTheme::inkSecondary().current() : NembitTheme::ink().current());
    task_->setPalette(palette);
    lines->addWidget(task_);
    if (presentText(item.dueDate)) {
        due_ = new NembitText(qs(*item.dueDate), NembitTypeSpec::footnote, NembitTheme::inkTertiary(), this);
        lines->addWidget(due_);
    }
    row->addLayout(lines, 1);
    // The whole row is the button: its pieces let clicks through.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize TodoTickRow::sizeHint() const { return layout()->sizeHint(); }

// ---- Panel

QString RecordingFacts::factDateText(Date date) {
    // Rounded to the nearest millisecond, not cut off: 59.9996 s becomes 60000 ms and so reads as
    // the next minute. The locale is fixed, so the month name does not follow the computer's
    // language.
    const QDateTime when =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.unixSeconds() * 1000)), Qt::LocalTime);
    return QLocale(QLocale::English, QLocale::Australia).toString(when, QStringLiteral("d MMM yyyy, HH:mm"));
}

// A negative length reads as "0m 00s". For 65 seconds, 65 / 60 gives 1 and 65 % 60 gives 5, padded
// to two digits: "1m 05s".
QString RecordingFacts::factDurationText(double seconds) {
    // Rounded as the header rounds it, so both read the same length.
    const long long whole = std::max<std::int64_t>(wholeSeconds(seconds), 0);
    return QString::number(whole / 60) + QStringLiteral("m ") +
           QStringLiteral("%1s").arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// The values the panel shows, compared member by member. Anything newly drawn from the session
// needs a field here, or a change to it alone would leave the old text standing. The date is kept
// as its finished text, so a change that leaves the shown minute alone causes no redraw. The id
// counts too, because the to-do rows hold it for their clicks.
struct RecordingFacts::Drawn {
    Uuid id;
    QString date;
    double duration = 0;
    std::string source, category;
    std::optional<std::string> meeting;
    bool synced = false, dispatched = false, archiving = false, sending = false;
    std::optional<std::vector<ActionItem>> todos;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

// Defined here because destroying the `unique_ptr` needs the complete `Drawn`, which the header
// only declares.
RecordingFacts::~RecordingFacts() = default;

// Makes an empty column; the pieces, and the pointers the accessors return, come with the first
// `present`. The store is held by reference and must outlive the panel.
RecordingFacts::RecordingFacts(RecordingStore& store, Actions actions, QWidget* parent)
    : QWidget(parent), store_(store), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("recordingSidePanel"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 32, 16, 16);
    column_->setSpacing(20);
}

// The bar's width comes off the right margin, down to a floor of 2: a width of 10 leaves 6, a
// width of 15 leaves 2, and 0 restores the full 16. The other margins must match those set in the
// constructor.
void RecordingFacts::makeRoomForScrollBar(int width) { column_->setContentsMargins(16, 32, std::max(2, 16 - width), 16); }

void RecordingFacts::start(const std::function<void()>& flow) {
    // The screen's flows start their work and return at once; redrawing meanwhile
    // only schedules this panel's old pieces for deletion.
    if (flow) flow();
}

void RecordingFacts::present(const AudioRecordingSession& session, bool isArchiving, bool isDispatchingTeams) {
    // Filled by position, so the order must follow the fields of `Drawn`. A trailing field left
    // out would still compile and keep its default, hiding its changes from the comparison.
    Drawn drawing{session.id, factDateText(session.createdAt), session.duration, session.sourceDeviceName,
                  session.category, session.calendarEventTitle, session.isSyncedToR2, session.isDispatchedToTeams,
                  isArchiving, isDispatchingTeams, session.actionItems};
    // Nothing has been drawn before the first call, so `drawn_` is null then and the column is
    // built.
    if (drawn_ && *drawn_ == drawing) return;
    drawn_ = std::make_unique<Drawn>(std::move(drawing));
    // Deletion is put off because a click on one of these pieces may lead back here while its
    // signal is still being delivered.
    clearLayoutLater(column_);
    // These pointers refer to the pieces just cleared. Several are set again only in some states,
    // such as `teamsNotice_` and `noTodos_`, and would dangle if they were not reset here.
    factRows_.clear();
    archiveButton_ = nullptr;
    archiveNotice_ = nullptr;
    teamsNotice_ = nullptr;
    teamsAgain_ = nullptr;
    doneCount_ = nullptr;
    sendButtons_.clear();
    todoRows_.clear();
    noTodos_ = nullptr;
    column_->addWidget(makeFacts(session, isArchiving, isDispatchingTeams));
    column_->addWidget(new NembitRule(0, this));
    column_->addWidget(makeTodos(session, isDispatchingTeams));
    // Takes up the spare height, so the pieces stay at the top.
    column_->addStretch(1);
}

// Fills `factRows_` and the archive and Teams pointers as it goes, so `present` must have reset
// them first. There are four rows, or five with a meeting title.
QWidget* RecordingFacts::makeFacts(const AudioRecordingSession& session, bool isArchiving,
                                      bool isDispatchingTeams) {
    auto* facts = new QWidget(this);
    auto* column = new QVBoxLayout(facts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new NembitSectionLabel(QStringLiteral("Recording"), facts));

    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    auto addRow = [&](const QString& label, const QString& value, bool measured) {
        auto* line = new DetailLine(label, value, measured, facts);
        factRows_.push_back(line);
        rows->addWidget(line);
    };
    addRow(QStringLiteral("Date"), factDateText(session.createdAt), true);
    addRow(QStringLiteral("Duration"), factDurationText(session.duration), true);
    addRow(QStringLiteral("Source"), qs(session.sourceDeviceName), false);
    addRow(QStringLiteral("Template"), qs(session.category), false);
    if (presentText(session.calendarEventTitle)) addRow(QStringLiteral("Meeting"), qs(*session.calendarEventTitle), false);
    column->addLayout(rows);

    auto* states = new QVBoxLayout;
    states->setSpacing(8);
    // Both branches set `archiveButton_`, so the name, enabled state and click below apply to
    // either form. Once backed up, the button is handed to the notice instead of being added to
    // the layout directly.
    if (session.isSyncedToR2) {
        archiveButton_ = quietButton(isArchiving ? QStringLiteral("Backing up\u2026") : QStringLiteral("Again"), facts);
        archiveButton_->setToolTip(QStringLiteral("Back up the audio to your archive again"));
        archiveNotice_ = new NembitNotice(QStringLiteral("In your archive"), NembitNotice::Tone::affirm,
                                          QStringLiteral("checkmark.icloud"), archiveButton_, facts);
        states->addWidget(archiveNotice_);
    } else {
        archiveButton_ = quietButton(
            isArchiving ? QStringLiteral("Backing up\u2026") : QStringLiteral("Back up to your archive"), facts);
        archiveButton_->setSystemImage(QStringLiteral("icloud.and.arrow.up"));
        states->addWidget(archiveButton_, 0, Qt::AlignLeft);
    }
    archiveButton_->setObjectName(QStringLiteral("archive"));
    // Nothing here turns the button back on; that takes a `present` with `isArchiving` false,
    // which builds a new one.
    archiveButton_->setEnabled(!isArchiving);
    connect(archiveButton_, &QAbstractButton::clicked, this, [this] { start(actions_.archive); });
    if (session.isDispatchedToTeams) {
        teamsAgain_ =
            quietButton(isDispatchingTeams ? QStringLiteral("Sending\u2026") : QStringLiteral("Again"), facts);
        teamsAgain_->setObjectName(QStringLiteral("teamsAgain"));
        teamsAgain_->setToolTip(QStringLiteral("Send the notes to Teams again"));
        teamsAgain_->setEnabled(!isDispatchingTeams);
        connect(teamsAgain_, &QAbstractButton::clicked, this, [this] { start(actions_.sendToTeams); });
        teamsNotice_ = new NembitNotice(QStringLiteral("Sent to Teams"), NembitNotice::Tone::affirm,
                                        QStringLiteral("checkmark"), teamsAgain_, facts);
        states->addWidget(teamsNotice_);
    }
    column->addLayout(states);
    return facts;
}

QWidget* RecordingFacts::makeTodos(const AudioRecordingSession& session, bool isDispatchingTeams) {
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Gives `items` something to refer to when the session has no list. Both arms of the choice
    // are const vectors that outlive the reference, so nothing is copied.
    const std::vector<ActionItem> none;
    const std::vector<ActionItem>& items = session.actionItems ? *session.actionItems : none;
    auto* header = new QHBoxLayout;
    header->addWidget(new NembitSectionLabel(QStringLiteral("To-dos"), block), 0, Qt::AlignBottom);
    header->addStretch(1);
    if (!items.empty()) {
        const auto done = std::count_if(items.begin(), items.end(), [](const ActionItem& i) { return i.isCompleted; });
        doneCount_ = new NembitText(QString::number(done) + QStringLiteral(" of ") + QString::number(items.size()) +
                                        QStringLiteral(" done"),
                                    NembitTypeSpec::mono, NembitTheme::inkTertiary(), block);
        doneCount_->setSingleLine(true);
        header->addWidget(doneCount_, 0, Qt::AlignBottom);
    }
    column->addLayout(header);
    column->addWidget(
        new NembitText(QStringLiteral("Send them to"), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), block));

    auto* sendRow = new QWidget(block);
    auto* flow = new NembitTagFlow(8, sendRow);
    // `flow` names a member of `Actions`, not a function, so the callback is looked up in
    // `actions_` at the click.
    struct Send {
        QString text;
        QString help;
        std::function<void()> Actions::*flow;
        bool disabled;
    };
    // This order is the order on screen and in `sendButtons_`. Only Teams can be disabled, while a
    // send is under way.
    for (const Send& send : {Send{QStringLiteral("Teams"), QStringLiteral("Send the notes and to-dos to Microsoft Teams"),
                                  &Actions::sendToTeams, isDispatchingTeams},
                             Send{QStringLiteral("Reminders"),
                                  QStringLiteral("Add the open to-dos to ") + qs(std::string(PlatformWording::reminders)),
                                  &Actions::addToReminders, false},
                             Send{QStringLiteral("Calendar"),
                                  QStringLiteral("Add a follow-up to ") + qs(std::string(PlatformWording::calendar)),
                                  &Actions::addFollowUpToCalendar, false}}) {
        auto* button = new NembitTagButton(send.text, sendRow);
        button->setToolTip(send.help);
        button->setEnabled(!send.disabled);
        // `send` lives only as long as the loop's temporary list, so the member pointer is
        // captured by value; a reference would dangle by the time of the click.
        connect(button, &QAbstractButton::clicked, this, [this, member = send.flow] { start(actions_.*member); });
        flow->addWidget(button);
        sendButtons_.push_back(button);
    }
    column->addWidget(sendRow);

    if (items.empty()) {
        noTodos_ = new NembitText(QStringLiteral("No to-dos in these notes."), NembitTypeSpec::footnote,
                                  NembitTheme::inkSecondary(), block);
        column->addWidget(noTodos_);
        return block;
    }
    for (const ActionItem& item : items) {
        // The row is not checkable and keeps its drawn state when clicked; a changed tick appears
        // as a new row at the next redraw.
        auto* row = new TodoTickRow(item, block);
        // Flipped on the store's own copy by id, so a change saved since this row was drawn is kept.
        connect(row, &QAbstractButton::clicked, this,
                [this, id = session.id, itemId = item.id] { store_.toggleActionItem(id, itemId); });
        todoRows_.push_back(row);
        column->addWidget(row);
    }
    return block;
}

} // namespace nembit
