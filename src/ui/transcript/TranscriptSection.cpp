/*
 * Shows one recording's transcript as speaker turns, plain text, an editor, the words as spoken,
 * or a note that there is none, and carries the user's changes to the store. The widgets are built
 * once; refresh() then shows and fills them from recording_ and a few view flags. Edits work the
 * other way: a row, sheet or button leads to a call on RecordingStore, and present() takes in a
 * recording and refreshes. The row callbacks look their segment up by id in recording_ when they
 * run. Work that can end later, such as a translation or a sheet, holds the section through a
 * QPointer.
 */
#include "ui/transcript/TranscriptSection.h"

#include "ai/AIConnectionsManager.h"
#include "base/Error.h"
#include "base/Text.h"
#include "library/RecordingStore.h"
#include "library/SpeakerDirectory.h"
#include "library/TranscriptAlignment.h"
#include "notes/SpeakerNaming.h"
#include "notes/TranslationEngine.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitReadingText.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitTagFlow.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/OpenDrafts.h"
#include "ui/main/ScreenParts.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/transcript/EditorField.h"
#include "ui/transcript/EditorPanel.h"
#include "ui/transcript/TranscriptPlainButton.h"
#include "ui/transcript/TranscriptPanel.h"
#include "ui/transcript/SegmentTagSheet.h"
#include "ui/transcript/SpeakerNameSheet.h"
#include "ui/transcript/TranscriptRows.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

void putOnClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(text));
}

// The section's title and its actions on one line while they fit, else the actions under the title, so a
// narrow column (the sidebar shown in a small window) never cuts their names. The actions are a layout, not a
// widget of their own, so one showing or hiding moves the others in the same frame.
class SectionHeader : public QWidget {
public:
    // A plain QBoxLayout is used for the outer row because its direction is switched at run time.
    // The stretch ahead of the actions keeps them at the trailing edge when they stand on a line
    // of their own under the title.
    SectionHeader(QWidget* title, std::initializer_list<QWidget*> actions, QWidget* parent)
        : QWidget(parent), title_(title) {
        row_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
        row_->setContentsMargins(0, 0, 0, 0);
        row_->setSpacing(8);
        row_->addWidget(title, 0, Qt::AlignVCenter);
        // Room across only: stacked, the header is no taller than its two lines.
        row_->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        actions_ = new QHBoxLayout;
        actions_->setSpacing(8);
        actions_->addStretch(1);
        for (QWidget* action : actions) actions_->addWidget(action, 0, Qt::AlignVCenter);
        row_->addLayout(actions_);
    }

protected:
    // Again when an action shows or hides, as the transcript comes or the editor opens.
    bool event(QEvent* event) override {
        // The base class handles the event first and its answer is passed on unchanged, so fit()
        // only adds to the normal handling.
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) fit();
        return handled;
    }

private:
    // Compares the width with what one line needs. With a title of 80, spacing of 8 and actions of
    // 200, the line needs 288: at 288 it stays on one line, at 287 it stacks. Hidden actions take
    // no part in the layout's size hint. Switching direction invalidates the layout and brings
    // another LayoutRequest here, but none of the three sums depends on the direction, so the
    // second pass changes nothing.
    void fit() {
        const int oneLine = title_->sizeHint().width() + row_->spacing() + actions_->sizeHint().width();
        const auto direction = width() < oneLine ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (row_->direction() != direction) row_->setDirection(direction);
    }

    QWidget* title_;
    QBoxLayout* row_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
};

} // namespace

// The order matters: rowActions_ is filled before TranscriptRows is given it, because the rows
// keep a reference to it and not a copy. The playback service is used without a check and so must
// be there, while ai and translation may be null.
TranscriptSection::TranscriptSection(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    rowActions_.play = [this](const Uuid& id) { playFrom(id); };
    rowActions_.pause = [this](const Uuid&) { services_.playback->pause(); };
    rowActions_.name = [this](const Uuid& id) {
        if (const SpeakerSegment* s = segment(id)) openNameSheet(s->speakerName);
    };
    rowActions_.toggleImportance = [this](const Uuid& id) {
        const SpeakerSegment* s = segment(id);
        // An absent flag counts as not important, so the first press sets it to true and the next
        // to false. Only the flag gets a value here; text and tag go in as nullopt.
        if (!s) return;
        // The tag is kept when importance goes off, so starring again shows it.
        services_.store->updateSegment(recording_.id, id, std::nullopt, !s->isImportant.value_or(false), std::nullopt);
    };
    rowActions_.toggleEditing = [this](const Uuid& id) { toggleEditing(id); };
    rowActions_.tag = [this](const Uuid& id) { openTagSheet(id); };
    rowActions_.copy = [this](const Uuid& id) {
        const SpeakerSegment* s = segment(id);
        putOnClipboard(s ? s->text : std::string());
        toast("Copied the segment.");
    };
    rowActions_.save = [this](const Uuid&) { saveSegmentDraft(); };
    rowActions_.cancel = [this](const Uuid&) {
        // Dropping the id is enough to close the editor. The draft text may stay behind, since
        // toggleEditing() overwrites it before an editor opens again.
        inlineEditingId_.reset();
        presentRows();
    };
    // Typing only updates the draft and does not present the rows again. presentRows() hands the
    // same text back to them, and saveSegmentDraft() reads it from here.
    rowActions_.draftChanged = [this](const QString& text) { draftSegmentText_ = text; };

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(makeHeader());

    // The banner's buttons: switch views, copy what is shown, restore for good.
    auto* bannerButtons = new QWidget(this);
    auto* bannerRow = new QHBoxLayout(bannerButtons);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->setSpacing(8);
    toggleOriginal_ = new NembitButton(QStringLiteral("Show original"), {NembitButtonStyle::Kind::quiet, true}, bannerButtons);
    toggleOriginal_->setReservedCaptions({{QStringLiteral("Show original"), QString()},
                                          {QStringLiteral("Show translation"), QString()}});
    copy_ = new NembitButton(QStringLiteral("Copy"), {NembitButtonStyle::Kind::quiet, true}, bannerButtons);
    restore_ = new NembitButton(QStringLiteral("Restore original"), {NembitButtonStyle::Kind::quiet, true}, bannerButtons);
    for (NembitButton* b : {toggleOriginal_, copy_, restore_}) bannerRow->addWidget(b);
    connect(toggleOriginal_, &QAbstractButton::clicked, this, [this] { toggleOriginal(); });
    connect(copy_, &QAbstractButton::clicked, this, [this] { copyShown(); });
    connect(restore_, &QAbstractButton::clicked, this, [this] { restoreOriginal(); });
    banner_ = new NembitNotice(QString(), NembitNotice::Tone::neutral, QStringLiteral("character.book.closed"),
                               bannerButtons, this);
    stack->addWidget(banner_);

    // Plain text: the transcript, or the words as spoken.
    plain_ = new NembitReadingText(NembitTypeSpec::reading, NembitTheme::ink());
    plain_->setAccessibleName(QStringLiteral("Transcript"));
    // The panel's padding less the room the text keeps for its focus ring, so the text stands where it would.
    plainPanel_ = new TranscriptPanel(plain_, 24 - NembitReadingText::ringRoom, this);
    stack->addWidget(plainPanel_);

    // The speakers bar over the segment rows.
    segmentsBox_ = new QWidget(this);
    auto* segments = new QVBoxLayout(segmentsBox_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(12);
    auto* bar = new QVBoxLayout;
    bar->setSpacing(8);
    bar->addWidget(new NembitText(QStringLiteral("Click a speaker to name them"), NembitTypeSpec::footnote,
                                  NembitTheme::inkSecondary(), segmentsBox_));
    speakersFlowHost_ = new QWidget(segmentsBox_);
    // The flow becomes the layout of its host; refreshSpeakers() gets it back through layout()
    // instead of a member of its own.
    new NembitTagFlow(8, speakersFlowHost_);
    bar->addWidget(speakersFlowHost_);
    segments->addLayout(bar);
    rows_ = new TranscriptRows(rowActions_);
    auto* rowsPanel = new TranscriptPanel(rows_, 20, segmentsBox_);
    // The current row's bar is drawn in the panel's leading padding.
    rowsPanel->setLeadingPadding(20 - TranscriptRows::barRoom);
    segments->addWidget(rowsPanel);
    stack->addWidget(segmentsBox_);

    stack->addWidget(makeEditor());

    empty_ = new NembitText(QStringLiteral("No transcript yet. Transcribe the recording from the More menu, or with "
                                           "Transcribe and summarise under Notes."),
                            NembitTypeSpec::callout, NembitTheme::inkSecondary(), this);
    stack->addWidget(empty_);

    // The signal reports later changes only, so the rows are also given the player's position
    // once, right after connecting.
    connect(services_.playback, &DetailPlayback::changed, this,
            [this] { rows_->follow(services_.playback->currentTime(), services_.playback->isPlaying()); });
    rows_->follow(services_.playback->currentTime(), services_.playback->isPlaying());
    // A changed connection can only affect whether translating is possible, so just the header is
    // refreshed and the rows and an open editor are left alone.
    if (services_.ai) aiChanged_ = services_.ai->changed.connect([this] { refreshHeader(); });
    OpenDrafts::add(this, [this] { saveChangedDrafts(); });
    // Has to come last, because refresh() touches every widget created above. It gives them a
    // consistent state before the first present().
    refresh();
}

SegmentTagSheet* TranscriptSection::tagSheet() const { return tagSheet_.data(); }
SpeakerNameSheet* TranscriptSection::nameSheet() const { return nameSheet_.data(); }

// The two sheets are children of the window, not of this section, so they would not go away with
// it. Both pointers are QPointers and read null once a closed sheet has deleted itself.
TranscriptSection::~TranscriptSection() {
    if (tagSheet_) tagSheet_->deleteLater();
    if (nameSheet_) nameSheet_->deleteLater();
}

QWidget* TranscriptSection::makeHeader() {
    headerLabel_ = new NembitSectionLabel(QStringLiteral("Transcript"), this);
    editTranscript_ = new NembitButton(QStringLiteral("Edit transcript"), {NembitButtonStyle::Kind::quiet, true}, this);
    editTranscript_->setSystemImage(QStringLiteral("pencil"));
    connect(editTranscript_, &QAbstractButton::clicked, this, [this] { editTranscript(); });
    translate_ = new MenuButton(QStringLiteral("Translate"), QStringLiteral("character.book.closed"), this);
    translate_->button()->setReservedCaptions({{QStringLiteral("Translate"), QStringLiteral("character.book.closed")},
                                               {QStringLiteral("Translating\u2026"), QStringLiteral("character.book.closed")}});
    // Each action captures its language by value, because the loop variable is gone by the time
    // the user picks one.
    for (const std::string& language : TranslationEngine::supportedLanguages())
        translate_->menu()->addAction(qs(language), this, [this, language] { translate(language); });
    return new SectionHeader(headerLabel_, {editTranscript_, translate_}, this);
}

QWidget* TranscriptSection::makeEditor() {
    auto* panel = new EditorPanel(QString(), 260, 12, QStringLiteral("Save transcript"), this);
    editorBox_ = panel;
    editorField_ = panel->field();
    cancelTranscript_ = panel->cancelButton();
    saveTranscript_ = panel->saveButton();
    editorField_->editor()->setAccessibleName(QStringLiteral("Transcript"));
    // draftTranscript_ mirrors the field on every change, and saveTranscript() reads that mirror
    // rather than the field.
    connect(editorField_, &EditorField::textChanged, this, [this] { draftTranscript_ = editorField_->text(); });
    // Focus moves first, while the editor is still visible; refresh() then hides it because the
    // flag is off. Nothing is stored, and editTranscript() fills the draft afresh the next time.
    connect(cancelTranscript_, &QAbstractButton::clicked, this, [this] {
        keepFocusAsTheEditorCloses();
        isEditingTranscript_ = false;
        refresh();
    });
    connect(saveTranscript_, &QAbstractButton::clicked, this, [this] {
        keepFocusAsTheEditorCloses();
        // Closed before the store shows the saved text here, so "Edit transcript" never hides under the focus.
        isEditingTranscript_ = false;
        saveTranscript();
    });
    return editorBox_;
}

void TranscriptSection::keepFocusAsTheEditorCloses() {
    // The editor going away with the focus in it would hand the focus to whatever follows on the screen;
    // it goes back to the button that opened the editor, before the editor hides.
    QWidget* focus = QApplication::focusWidget();
    // Acts only when the focus is inside the editor. If the user is already in another field, the
    // focus stays there.
    if (!focus || !editorBox_->isAncestorOf(focus)) return;
    // The button is hidden while the editor is open, and a hidden widget cannot take the focus
    // right away, so it is shown first. The refresh() that follows decides whether it remains
    // visible.
    editTranscript_->show();
    editTranscript_->setFocus(Qt::OtherFocusReason);
}

void TranscriptSection::bringEditorIntoView() {
    QScrollArea* page = nullptr;
    // Climbs the parents to the nearest scroll area. Outside of any scroll area there is nothing
    // to scroll, and the method ends.
    for (QWidget* up = parentWidget(); up && !page; up = up->parentWidget()) page = qobject_cast<QScrollArea*>(up);
    if (!page) return;
    // Laid out now, so the first frame shows the editor where it stays, its buttons in view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page->ensureWidgetVisible(editorBox_, 0, 12);
}

// Another recording resets the view: translation shown, both editors closed. The same recording,
// for instance with a saved change, keeps an open editor and its draft. The ids must be compared
// before recording_ is replaced, and presented_ keeps the first call from being taken for a
// switch.
void TranscriptSection::present(const AudioRecordingSession& recording) {
    if (presented_ && recording.id != recording_.id) {
        showingOriginal_ = false;
        isEditingTranscript_ = false;
        inlineEditingId_.reset();
    }
    presented_ = true;
    recording_ = recording;
    refresh();
}

// A transcript that is absent or holds only white space counts as no text, so " \n" leads to the
// empty note and hides Translate.
bool TranscriptSection::hasText() const {
    return !text::trimmed(recording_.transcriptText.value_or(std::string())).empty();
}

// The pointer leads into recording_ and is good only until that is replaced. Callers use it at
// once and copy what they need later. It is null when the recording has no segments or the id is
// not among them, for example after the recording changed under an open menu.
const SpeakerSegment* TranscriptSection::segment(const Uuid& id) const {
    if (!recording_.speakerSegments) return nullptr;
    for (const SpeakerSegment& s : *recording_.speakerSegments)
        if (s.id == id) return &s;
    return nullptr;
}

void TranscriptSection::toast(std::string message, Toast::Kind kind) {
    if (services_.onToast) services_.onToast(Toast{std::move(message), kind});
}

// Also called on its own, when the AI connections change or a translation starts, so it must not
// touch the body below. "Edit transcript" is offered only for text without speaker turns; turns
// are edited row by row.
void TranscriptSection::refreshHeader() {
    const bool segments = recording_.speakerSegments && !recording_.speakerSegments->empty();
    const bool text = hasText();
    headerLabel_->textView()->setPlainText(segments ? QStringLiteral("Speakers") : QStringLiteral("Transcript"));
    editTranscript_->setVisible(!segments && text && !isEditingTranscript_);
    translate_->setVisible(text);
    // The order of the tests protects a null ai from being asked for a provider. The button needs
    // all three: connections, an engine and a usable provider.
    const bool usable = services_.ai && services_.translation && services_.ai->usableProvider().has_value();
    translate_->setText(isTranslating_ ? QStringLiteral("Translating\u2026") : QStringLiteral("Translate"));
    translate_->button()->setEnabled(usable && !isTranslating_);
    translate_->button()->setToolTip(
        usable ? QStringLiteral("Translates the transcript and keeps the words as spoken, which you can show or restore.")
               : QStringLiteral("Add a Claude, OpenAI or Gemini key in Settings \u203A AI models to translate."));
}

// Brings every part in line with recording_ and the view flags. It can be called at any time and
// repeatedly, since it works everything out anew instead of tracking what changed.
void TranscriptSection::refresh() {
    refreshHeader();
    const bool segments = recording_.speakerSegments && !recording_.speakerSegments->empty();
    const std::optional<OriginalTranscript>& original = recording_.originalTranscript;
    banner_->setVisible(original.has_value());
    if (original) {
        banner_->setText(showingOriginal_
                             ? QStringLiteral("Showing the transcript as spoken. The translation into %1 is kept.")
                                   .arg(qs(original->translatedTo))
                             : QStringLiteral("Translated into %1. The transcript as spoken is kept.")
                                   .arg(qs(original->translatedTo)));
        toggleOriginal_->setText(showingOriginal_ ? QStringLiteral("Show translation") : QStringLiteral("Show original"));
    }

    // Exactly one form is shown, and the first match wins. With a translation that has segments
    // and showingOriginal_ on, the result is spoken, not segments. With showingOriginal_ on but no
    // original, the flag is ignored. The editor comes before the text test, so it stays open even
    // when the stored text is blank.
    enum class Form { spoken, segments, editor, plain, empty };
    Form form = Form::empty;
    if (original && showingOriginal_) form = Form::spoken;
    else if (segments) form = Form::segments;
    else if (isEditingTranscript_) form = Form::editor;
    else if (hasText()) form = Form::plain;

    if (form == Form::spoken) plain_->setPlainText(qs(recording_.spokenTranscriptText().value_or(std::string())));
    else if (form == Form::plain) plain_->setPlainText(qs(recording_.transcriptText.value_or(std::string())));
    plainPanel_->setVisible(form == Form::spoken || form == Form::plain);
    segmentsBox_->setVisible(form == Form::segments);
    editorBox_->setVisible(form == Form::editor);
    empty_->setVisible(form == Form::empty);
    // Tests the segments and not the form, so the rows and the speakers bar are kept up to date
    // even while the words as spoken are shown in their place.
    if (segments) {
        // The full qualification is needed: inside this class, plain SpeakerNaming means the
        // nested struct that namingFor() returns.
        refreshSpeakers(nembit::SpeakerNaming::labels(*recording_.speakerSegments));
        presentRows();
    } else {
        // Clears the rows, so that none from a recording shown earlier remain in the hidden list.
        // presentRows() cannot do this, as it returns early without segments.
        rows_->present({}, std::nullopt, QString());
    }
}

void TranscriptSection::refreshSpeakers(const std::vector<std::string>& labels) {
    // With unchanged labels the buttons stay as they are, so the many refreshes that leave the
    // speakers alone do not rebuild them or take the focus from one.
    if (labels == speakerLabels_) return;
    speakerLabels_ = labels;
    QLayout* flow = speakersFlowHost_->layout();
    for (TranscriptPlainButton* button : speakerButtons_) {
        flow->removeWidget(button);
        // Deferred deletion, so a button is not destroyed while one of its own events is still
        // being handled. It is taken out of the flow first, so the new buttons are laid out
        // without it.
        button->deleteLater();
    }
    speakerButtons_.clear();
    for (const std::string& name : labels) {
        auto* button = new TranscriptPlainButton(speakersFlowHost_);
        button->addContent(new NembitTag(qs(name), QStringLiteral("pencil"), false, std::nullopt, button));
        button->setAccessibleName(QStringLiteral("Name ") + qs(name));
        connect(button, &QAbstractButton::clicked, this, [this, name] { openNameSheet(name); });
        flow->addWidget(button);
        speakerButtons_.push_back(button);
    }
}

void TranscriptSection::presentRows() {
    if (!recording_.speakerSegments || recording_.speakerSegments->empty()) return;
    // Passing the edited id and the draft each time is what lets an open row editor survive a
    // refresh with its text.
    rows_->present(*recording_.speakerSegments, inlineEditingId_, draftSegmentText_);
}

// ---- Rows

void TranscriptSection::playFrom(const Uuid& id) {
    const SpeakerSegment* s = segment(id);
    if (!s) return;
    DetailPlayback& playback = *services_.playback;
    // Seeks before anything else, so a player already running simply carries on from the new
    // place. Only a stopped one is started; play() returns a problem to report, or nothing when it
    // worked.
    playback.seek(s->startTime);
    if (playback.isPlaying()) return;
    if (const std::optional<QString> problem = playback.play())
        if (services_.onPlayProblem) services_.onPlayProblem(*problem);
}

void TranscriptSection::toggleEditing(const Uuid& id) {
    // There is one draft for all rows. The same id closes the editor without saving; a different
    // id loads that segment's text over the draft and moves the editor there; an unknown id leaves
    // both as they were.
    if (inlineEditingId_ == id) {
        inlineEditingId_.reset();
    } else if (const SpeakerSegment* s = segment(id)) {
        draftSegmentText_ = qs(s->text);
        inlineEditingId_ = id;
    }
    presentRows();
}

void TranscriptSection::saveSegmentDraft() {
    if (!inlineEditingId_) return;
    const std::string text = text::trimmed(draftSegmentText_.toStdString());
    // A blank draft is not saved, and the editor stays open so that the user can go on or cancel.
    if (text.empty()) return;
    const Uuid id = *inlineEditingId_;
    services_.store->updateSegment(recording_.id, id, text, std::nullopt, std::nullopt);
    inlineEditingId_.reset();
    presentRows();
    toast("Saved the segment.");
}

void TranscriptSection::openTagSheet(const Uuid& id) {
    const SpeakerSegment* s = segment(id);
    if (!s) return;
    if (tagSheet_) tagSheet_->deleteLater();
    // The recording id is fixed when the sheet opens, so saving still goes to that recording if
    // another one is presented meanwhile. The callback reaches the store directly and needs the
    // section only for the toast.
    const Uuid recordingId = recording_.id;
    const QPointer<TranscriptSection> self(this);
    RecordingStore* store = services_.store;
    tagSheet_ = new SegmentTagSheet(
        *s,
        [self, store, recordingId, id](const std::string& text, bool important, const std::string& tag) {
            store->updateSegment(recordingId, id, text, important, tag);
            if (self)
                self->toast(important ? "Saved, and marked important for the notes." : "Saved the segment.");
        },
        window());
    tagSheet_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and leaves the sheet running, which is why its callback captures
    // everything by value.
    tagSheet_->open();
}

// Prepares the texts for the name sheet without opening it. For "Speaker 2" the title is "Name
// Speaker 2" and the note "Renames every part Speaker 2 spoke in this recording."
TranscriptSection::SpeakerNaming TranscriptSection::namingFor(const std::string& name) const {
    SpeakerNaming naming;
    naming.title = QStringLiteral("Name ") + qs(name);
    naming.initialName = qs(name);
    naming.suggestions = SpeakerDirectory::nameSuggestions(recording_.calendarAttendees.value_or(std::vector<std::string>{}),
                                                           services_.store->knownSpeakerNames(), name);
    naming.note = QStringLiteral("Renames every part ") + qs(name) + QStringLiteral(" spoke in this recording.");
    return naming;
}

void TranscriptSection::openNameSheet(const std::string& name) {
    // An older sheet is closed before namingSpeaker_ is set: closing it emits finished, whose
    // handler clears namingSpeaker_, and would otherwise wipe out the new name.
    if (nameSheet_) nameSheet_->close();
    namingSpeaker_ = name;
    const QPointer<TranscriptSection> self(this);
    RecordingStore* store = services_.store;
    const Uuid recordingId = recording_.id;
    SpeakerNaming naming = namingFor(name);
    auto* sheet = new SpeakerNameSheet(
        naming.title, name, std::move(naming.suggestions), naming.note.toStdString(),
        [self, store, recordingId, name](const std::string& newName) {
            store->renameSpeaker(recordingId, name, newName);
            if (self) self->toast("Named " + name + " " + newName + ".");
        },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { namingSpeaker_.reset(); });
    nameSheet_ = sheet;
    sheet->open();
}

// ---- Whole transcript

void TranscriptSection::editTranscript() {
    draftTranscript_ = qs(recording_.transcriptText.value_or(std::string()));
    editorField_->setText(draftTranscript_);
    // Read back from the field instead of copied from the draft, in case the field returns the
    // text in a slightly different form. saveChangedDrafts() compares against this, and so does
    // not mistake such a difference for an edit.
    openedTranscript_ = editorField_->text();
    isEditingTranscript_ = true;
    refresh();
    // Focus and scrolling come after refresh(), because only then is the editor visible.
    editorField_->editor()->setFocus();
    bringEditorIntoView();
}

void TranscriptSection::saveTranscript() {
    const std::string text = text::trimmed(draftTranscript_.toStdString());
    AudioRecordingSession copy = recording_;
    // An emptied editor removes the transcript rather than storing an empty string. The change is
    // made on a copy, so recording_ still holds the old text from which the spoken words are taken
    // below.
    copy.transcriptText = text.empty() ? std::nullopt : std::optional<std::string>(text);
    // The word times follow from the text the editor opened with.
    TranscriptAlignment::follow(copy, TranscriptAlignment::spokenWords(recording_));
    RecordingStore* store = services_.store;
    store->update(copy);
    isEditingTranscript_ = false;
    refresh();
    // Said once the library's write that holds it has ended, and only when that got through.
    store->whenWritten([self = QPointer<TranscriptSection>(this), store, id = copy.id] {
        // The write can end after the section is gone. The transcript is saved by then or not
        // regardless; only the message is dropped.
        if (!self) return;
        if (store->holdsSavedRecording(id))
            self->toast("Saved the transcript.");
        else
            self->toast(store->saveProblem().value_or("The transcript could not be saved."), Toast::Kind::failure);
    });
}

// Stores only drafts that differ from where they started; an untouched editor is left open.
// Clicking the button also moves the focus and closes the editor as a user's click would, and does
// nothing while the button is disabled. A row draft whose segment no longer exists is skipped.
void TranscriptSection::saveChangedDrafts() {
    // Through the editors' own Save, which knows what a draft becomes and when it cannot be saved.
    if (isEditingTranscript_ && editorField_->text() != openedTranscript_) saveTranscript_->click();
    if (const SpeakerSegment* edited = inlineEditingId_ ? segment(*inlineEditingId_) : nullptr;
        edited && draftSegmentText_ != qs(edited->text))
        saveSegmentDraft();
}

// ---- Translation

void TranscriptSection::translate(const std::string& language) {
    // One translation runs at a time: the flag turns further calls away until the callback clears
    // it.
    if (isTranslating_ || !hasText() || !services_.translation) return;
    isTranslating_ = true;
    refreshHeader();
    const QPointer<TranscriptSection> self(this);
    RecordingStore* store = services_.store;
    // A copy, because recording_ may be replaced by another recording before the translation comes
    // back.
    const AudioRecordingSession kept = recording_;
    services_.translation->translate(
        kept, language,
        [self, store, kept, language](std::optional<AudioRecordingSession> translated, std::exception_ptr error) {
            if (translated && !error) {
                // Whatever else changed meanwhile stays as stored.
                const AudioRecordingSession* stored = store->recording(kept.id);
                AudioRecordingSession base = stored ? *stored : kept;
                // These three fields are taken over together, since the shown text, the speaker
                // turns and the words as spoken belong to the same translation. A title changed
                // while it ran, for example, is kept from the stored recording.
                base.transcriptText = translated->transcriptText;
                base.speakerSegments = translated->speakerSegments;
                base.originalTranscript = translated->originalTranscript;
                store->update(base);
                // Checked only after the store has been updated, so a finished translation is kept
                // even when the section is gone.
                if (!self) return;
                self->showingOriginal_ = false;
                self->toast("Translated into " + language + ". The original is kept.");
            } else {
                // An empty result without an exception is treated as a failure too, with a message
                // of its own.
                if (!self) return;
                self->toast("The transcript was not translated: " +
                                (error ? sentenceOf(error) : std::string("nothing came back.")),
                            Toast::Kind::failure);
            }
            // Reached after success and failure alike; without it the Translate button would stay
            // disabled.
            self->isTranslating_ = false;
            self->refresh();
        });
}

void TranscriptSection::toggleOriginal() {
    // Only the view changes; the stored recording keeps both versions.
    showingOriginal_ = !showingOriginal_;
    refresh();
}

// The button sits in the banner, which is visible only when there is an original, so the text
// copied is either the words as spoken or their translation.
void TranscriptSection::copyShown() {
    putOnClipboard(showingOriginal_ ? recording_.spokenTranscriptText().value_or(std::string())
                                    : recording_.transcriptText.value_or(std::string()));
    toast(showingOriginal_ ? "Copied the transcript as spoken." : "Copied the translation.");
}

void TranscriptSection::restoreOriginal() {
    services_.store->update(TranslationEngine::restoringOriginal(recording_));
    // Switched off so that a later translation does not open on the words as spoken.
    showingOriginal_ = false;
    refresh();
    toast("Transcript restored to the words as spoken.");
}

} // namespace nembit
