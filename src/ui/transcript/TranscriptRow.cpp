/*
 * Shows one transcript segment at a time and turns clicks into calls on a shared set of actions,
 * passing the id of the segment. The widgets are built once; `present` then refills them for
 * whichever segment the row is given, opens or closes the in-place editor, and ends in
 * `setFollow`, which can also be called alone when just the playback state changes. The row does
 * not alter the segment itself: edits, marks and drafts go out through the actions, and their
 * result appears with the next `present`.
 */
#include "ui/transcript/TranscriptRow.h"

#include "library/SpeakerSegment.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitInitialsTile.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/main/ScreenParts.h"
#include "ui/recording/PlayerBar.h"
#include "ui/transcript/EditorField.h"
#include "ui/transcript/EditorPanel.h"
#include "ui/transcript/TranscriptPlainButton.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The star is only a starting symbol; `label` sets the real one. Without focus on click, these
// buttons do not take the keyboard from an open editor.
IconButton* iconButton(QWidget* parent) {
    auto* button = new IconButton(QStringLiteral("star"), QString(), QSize(28, 28), parent);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void label(IconButton* button, const QString& symbol, const QString& text, bool active) {
    button->setSystemImage(symbol);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setInk(active);
}

} // namespace

QString TranscriptRow::timeLabel(double startTime) { return PlayerBar::clockText(startTime); }

// The actions are held by reference, so they must outlive the row, and the functions in them must
// be set before a click calls them.
TranscriptRow::TranscriptRow(const TranscriptRowActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions) {
    setFocusPolicy(Qt::ClickFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);

    time_ = new TranscriptPlainButton(this);
    timeText_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkTertiary(), time_);
    timeText_->setSingleLine(true);
    timeText_->setMinimumWidth(44);
    time_->addContent(timeText_);
    time_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The handlers read `segmentId_` at the time of the click, so a reused row acts on the segment
    // it shows now, not on an earlier one.
    connect(time_, &QAbstractButton::clicked, this, [this] { actions_.play(segmentId_); });
    // The time sits on the line of the speaker's name.
    auto* timeColumn = new QVBoxLayout;
    timeColumn->setContentsMargins(0, 5, 0, 0);
    timeColumn->addWidget(time_);
    timeColumn->addStretch(1);
    row->addLayout(timeColumn);

    body_ = new QVBoxLayout;
    body_->setSpacing(8);
    body_->setContentsMargins(0, 0, 0, 0);
    row->addLayout(body_, 1);

    nameRow_ = new QHBoxLayout;
    nameRow_->setSpacing(0);
    name_ = new TranscriptPlainButton(this);
    name_->setToolTip(QStringLiteral("Name this speaker"));
    tile_ = new NembitInitialsTile(QString(), false, 24, name_);
    name_->addContent(tile_);
    nameText_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), name_);
    nameText_->setWeight(600);
    nameText_->setSingleLine(true);
    nameText_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    name_->addContent(nameText_);
    connect(name_, &QAbstractButton::clicked, this, [this] { actions_.name(segmentId_); });
    nameRow_->addWidget(name_, 0, Qt::AlignVCenter);
    nameRow_->addStretch(1);
    nameRow_->addSpacing(4);
    importance_ = iconButton(this);
    edit_ = iconButton(this);
    tagButton_ = iconButton(this);
    play_ = iconButton(this);
    label(tagButton_, QStringLiteral("tag"), QStringLiteral("Tag this segment"), false);
    connect(importance_, &QAbstractButton::clicked, this, [this] { actions_.toggleImportance(segmentId_); });
    connect(edit_, &QAbstractButton::clicked, this, [this] { actions_.toggleEditing(segmentId_); });
    connect(tagButton_, &QAbstractButton::clicked, this, [this] { actions_.tag(segmentId_); });
    connect(play_, &QAbstractButton::clicked, this, [this] {
        // Pause is offered only when this row is current and playing; in any other state the
        // button starts playback from this segment.
        if (current_ && playing_) actions_.pause(segmentId_);
        else actions_.play(segmentId_);
    });
    for (IconButton* button : {importance_, edit_, tagButton_, play_}) nameRow_->addWidget(button, 0, Qt::AlignVCenter);
    body_->addLayout(nameRow_);

    tag_ = new NembitTag(QString(), QStringLiteral("star.fill"), false, std::nullopt, this);
    tag_->hide();
    body_->addWidget(tag_, 0, Qt::AlignLeft);

    text_ = new NembitText(QString(), NembitTypeSpec::reading, NembitTheme::ink(), this);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The row's own menu, not the label's, answers a right click on the text.
    text_->setContextMenuPolicy(Qt::NoContextMenu);
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    body_->addWidget(text_);
}

void TranscriptRow::present(const SpeakerSegment& segment, bool current, bool playing, bool editing,
                               const QString& draft) {
    // Compared before `segmentId_` is overwritten below; afterwards the two would always match,
    // and an editor could stay open with another segment's draft.
    const bool sameSegment = segment.id == segmentId_;
    segmentId_ = segment.id;
    label_ = timeLabel(segment.startTime);
    speaker_ = qs(segment.speakerName);
    important_ = segment.isImportant.value_or(false);
    timeText_->setPlainText(label_);
    time_->setToolTip(QStringLiteral("Play from ") + label_);
    tile_->text()->setPlainText(qs(segment.speakerInitial));
    nameText_->setPlainText(speaker_);
    label(importance_, important_ ? QStringLiteral("star.fill") : QStringLiteral("star"),
          important_ ? QStringLiteral("Not important") : QStringLiteral("Mark important for the notes"), important_);
    label(edit_, editing ? QStringLiteral("xmark") : QStringLiteral("square.and.pencil"),
          editing ? QStringLiteral("Stop editing") : QStringLiteral("Edit this segment"), editing);
    if (important_) {
        const std::string tag = segment.importanceTag.value_or(std::string());
        // An important segment with a missing or empty tag still shows the tag view, with this
        // general wording.
        tag_->textView()->setPlainText(tag.empty() ? QStringLiteral("Important, used in the notes") : qs(tag));
        tag_->show();
    } else {
        tag_->hide();
    }
    const QString text = qs(segment.text);
    if (text_->plainText() != text) text_->setPlainText(text);
    if (editing) {
        // What is typed in an open editor is never replaced from outside.
        if (!editor_ || !sameSegment || !editing_) openEditor(draft);
    } else {
        closeEditor();
    }
    editing_ = editing;
    // Flipping the stored mark makes `setFollow` see a change and skip its early return. Without
    // it, a row reused from 00:05 to 01:10 with the same playback state would keep "Play from
    // 00:05" on its play button.
    current_ = !current;
    setFollow(current, playing);
}

// Call this after `present`, as it measures the content the row holds at that moment, including an
// open editor.
int TranscriptRow::heightFor(int width) {
    // A reused row's nested layouts still hold the sizes of the segment it showed before.
    layout()->invalidate();
    layout()->activate();
    return layout()->totalHeightForWidth(width);
}

void TranscriptRow::setFollow(bool current, bool playing) {
    // Repeated calls with an unchanged state stop here, so frequent playback updates cost little.
    if (current == current_ && playing == playing_) return;
    const bool markChanged = current != current_;
    current_ = current;
    playing_ = playing;
    // Colours and tile depend on the current mark alone, while the play button below depends on
    // both values and is updated on either change.
    if (markChanged) {
        timeText_->setColour(current ? NembitTheme::ink() : NembitTheme::inkTertiary());
        nameText_->setColour(current ? NembitTheme::ink() : NembitTheme::inkSecondary());
        tile_->setActive(current);
    }
    if (current && playing) label(play_, QStringLiteral("pause.fill"), QStringLiteral("Pause"), true);
    else label(play_, QStringLiteral("play.fill"), QStringLiteral("Play from ") + label_, true);
}

void TranscriptRow::openEditor(const QString& draft) {
    // An editor left from another segment is removed first, so the row has at most one.
    closeEditor();
    text_->hide();
    auto* panel = new EditorPanel(draft, 88, 8, QStringLiteral("Save"), this);
    editorBox_ = panel;
    editor_ = panel->field();
    cancel_ = panel->cancelButton();
    save_ = panel->saveButton();
    body_->addWidget(editorBox_);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { actions_.cancel(segmentId_); });
    connect(save_, &QAbstractButton::clicked, this, [this] { actions_.save(segmentId_); });
    // Connected after the panel has received the draft, so filling it is not reported as a change
    // by the user. That is also why the Save state is set by hand just below.
    connect(editor_, &EditorField::textChanged, this, [this] {
        refreshSaveEnabled();
        actions_.draftChanged(editor_->text());
    });
    refreshSaveEnabled();
    editorBox_->show();
    editor_->editor()->setFocus();
    editor_->editor()->moveCursor(QTextCursor::End);
}

// Does nothing when no editor is open, so callers need not check.
void TranscriptRow::closeEditor() {
    if (!editorBox_) return;
    // The row keeps the focus, so it does not pass to whatever is next and scroll the screen there.
    if (editorBox_->isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
    // Deleted later: the editor's own Save or Cancel may be what closed it.
    editorBox_->hide();
    editorBox_->deleteLater();
    // The pointers are cleared at once, although the widgets live until the event loop deletes
    // them; the accessors and `present` then see no editor.
    editorBox_ = nullptr;
    editor_ = nullptr;
    save_ = nullptr;
    cancel_ = nullptr;
    text_->show();
}

void TranscriptRow::refreshSaveEnabled() {
    // A draft of nothing but white space cannot be saved.
    if (save_) save_->setEnabled(!editor_->text().trimmed().isEmpty());
}

QMenu* TranscriptRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The entries use a copy of the id and refer to the shared actions, not to the row. An open
    // menu thus keeps acting on the segment it was made for, even if the row is meanwhile given
    // another. Its wording is likewise fixed at this moment.
    const Uuid id = segmentId_;
    const TranscriptRowActions& actions = actions_;
    menu->addAction(QStringLiteral("Play from ") + label_, menu, [&actions, id] { actions.play(id); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Edit text"), menu, [&actions, id] { actions.toggleEditing(id); });
    menu->addAction(important_ ? QStringLiteral("Unmark important") : QStringLiteral("Mark important"), menu,
                    [&actions, id] { actions.toggleImportance(id); });
    menu->addAction(QStringLiteral("Tag\u2026"), menu, [&actions, id] { actions.tag(id); });
    menu->addAction(QStringLiteral("Name ") + speaker_ + QStringLiteral("\u2026"), menu,
                    [&actions, id] { actions.name(id); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copy text"), menu, [&actions, id] { actions.copy(id); });
    return menu;
}

void TranscriptRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // `popup` returns at once, so the menu has to delete itself when it closes; otherwise each
    // right click would leave one more menu as a child of the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace nembit
