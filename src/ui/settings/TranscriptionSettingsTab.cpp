/*
 * Shows the recording settings and passes each choice to the model, which holds the values.
 * Control runs in a circle: a widget's signal calls the model, the model reports a change, and
 * refresh() reads the values back into the widgets. Two means keep refresh() from being taken for
 * the user: the pickers answer to `activated`, which Qt emits only for a choice by the user, and
 * the switches ignore `toggled` while refreshing_ is set. The build methods make widgets and
 * handlers and must all have run before the first refresh().
 */
#include "ui/settings/TranscriptionSettingsTab.h"

#include "app/PlatformWording.h"
#include "settings/RecordingSettingsModel.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/PermissionRow.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsFields.h"
#include "ui/settings/SettingsNote.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/WordListView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nembit {

namespace {

using Model = RecordingSettingsModel;

QString q(const std::string& text) { return QString::fromStdString(text); }
// A string_view need not end in a null character, so its length is passed along.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Selects the item holding `value` without telling anyone.
void selectData(QComboBox* box, const QVariant& value) {
    // A value that no item holds gives index -1, which leaves the box with nothing selected.
    // refresh() tests for that on the pickers where it falls back to another item.
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(value));
}

PermissionRow::State stateOf(Model::Permission permission) {
    switch (permission) {
    case Model::Permission::granted: return PermissionRow::State::granted;
    case Model::Permission::notAsked: return PermissionRow::State::notAsked;
    case Model::Permission::denied: return PermissionRow::State::denied;
    }
    // Reached only by a value outside the enumerators, which is then shown as denied and not as
    // granted.
    return PermissionRow::State::denied;
}

PermissionRow::Action actionOf(Model::PermissionAction action) {
    switch (action) {
    case Model::PermissionAction::none: return PermissionRow::Action::none;
    case Model::PermissionAction::allow: return PermissionRow::Action::allow;
    case Model::PermissionAction::systemSettings: return PermissionRow::Action::systemSettings;
    }
    // A value outside the enumerators offers no action.
    return PermissionRow::Action::none;
}

// Fills the picker unless it holds these items already: a picker filled anew
// has its row laid out again, which every change of a setting would pay.
void fill(QComboBox* box, const std::vector<std::pair<QString, QVariant>>& items) {
    // The count is compared first, which keeps the index into `items` in range. A box of two items
    // against a list of three differs at once and no item is looked at; the same items in another
    // order count as different.
    bool same = box->count() == int(items.size());
    for (int i = 0; same && i < box->count(); ++i)
        same = box->itemText(i) == items[std::size_t(i)].first && box->itemData(i) == items[std::size_t(i)].second;
    if (same) return;
    // Clearing drops the selection, and the first item added to an empty box becomes the current
    // one. The caller therefore has to select its value after fill(), not before.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const auto& [text, data] : items) box->addItem(text, data);
}

QCheckBox* toggle(QWidget* parent) {
    auto* box = new QCheckBox(parent);
    // The box stays without text because the row it is put in carries the label.
    box->setText(QString());
    return box;
}

} // namespace

TranscriptionSettingsTab::TranscriptionSettingsTab(std::unique_ptr<RecordingSettingsModel> model, QWidget* parent)
    : SettingsPage(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("TranscriptionSettingsTab"));
    add(buildSpeech());
    warning_ = new NembitNotice(QString(), NembitNotice::Tone::warn);
    warning_->setObjectName(QStringLiteral("engineWarning"));
    add(warning_);
    add(buildDictionary());
    add(buildRecording());
    add(buildStorage());
    // Connected only once all parts exist, since refresh() writes to widgets from each of the
    // build methods.
    changed_ = model_->changed.connect([this] { refresh(); });
    // A permission granted in the desktop's settings shows on coming back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) model_->applicationBecameActive();
    });
    refresh();
}

// The handler holds `this`. Cutting it before the members are destroyed means that nothing the
// model reports while it goes away can reach refresh() on a tab already half taken down.
TranscriptionSettingsTab::~TranscriptionSettingsTab() { changed_.disconnect(); }

// Puts in the choices that stay the same while the page lives: qualities, languages and the
// counts. The engine picker is left empty here, as its choices can change and refresh() fills it.
QWidget* TranscriptionSettingsTab::buildSpeech() {
    auto* section = new SettingsSection(
        QStringLiteral("Speech and transcription"),
        QStringLiteral("How many recordings from the Pocket card are worked on at once. This ") +
            q(PlatformWording::deviceName) +
            QStringLiteral(" transcribes one at a time, and the next one starts while the notes for the last are written. "
                           "Anything not done when nembit quits waits, with its audio, until you open it again."));

    auto* qualityBlock = new QWidget;
    auto* block = new QVBoxLayout(qualityBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(0);
    quality_ = settingsFields::sizedPicker(qualityBlock);
    // The enum is kept as an int in the item's data. refresh() finds the item by the same cast, so
    // the two must stay alike.
    for (TranscriptionQuality quality : model_->availableQualities())
        quality_->addItem(q(Model::qualityOptionLabel(quality)), static_cast<int>(quality));
    connect(quality_, &QComboBox::activated, this, [this](int index) {
        model_->selectQuality(static_cast<TranscriptionQuality>(quality_->itemData(index).toInt()));
    });
    qualityRow_ = new SettingsRow(QStringLiteral("Transcription quality"), QString(), quality_);
    block->addWidget(qualityRow_);
    // The progress bar, the note and the delete button share this area, so refresh() can hide them
    // in one step when there is no note.
    noteArea_ = new QWidget;
    auto* note = new QVBoxLayout(noteArea_);
    note->setContentsMargins(16, 0, 16, 12);
    note->setSpacing(8);
    bar_ = new QProgressBar(noteArea_);
    // A thousand steps, against which refresh() scales the download's fraction between 0 and 1.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(6);
    note->addWidget(bar_);
    auto* noteLine = new QHBoxLayout;
    noteLine->setSpacing(12);
    noteText_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), noteArea_);
    noteText_->setWordWrap(true);
    noteLine->addWidget(noteText_, 1);
    deleteModel_ = new NembitButton(QStringLiteral("Delete\u2026"), {NembitButtonStyle::Kind::destructive, true}, noteArea_);
    noteLine->addWidget(deleteModel_, 0, Qt::AlignVCenter);
    note->addLayout(noteLine);
    block->addWidget(noteArea_);
    connect(deleteModel_, &QAbstractButton::clicked, this, [this] {
        // The click itself deletes nothing: the deletion is handed to the question as the callback
        // for its Delete button.
        confirmation_ = SettingsConfirmation::ask(this, q(Model::deleteTitle), q(Model::deleteMessage()),
                                                  QStringLiteral("Delete"), [this] { model_->deleteAccurateModel(); });
    });
    section->add(qualityBlock);

    section->add(new NembitRule(0));
    language_ = settingsFields::sizedPicker(section);
    // The name serves as both text and data, so the stored language is looked up by its name.
    for (const std::string& name : model_->languageNames()) language_->addItem(q(name), q(name));
    connect(language_, &QComboBox::activated, this,
            [this](int index) { model_->selectLanguage(language_->itemData(index).toString().toStdString()); });
    section->add(new SettingsRow(QStringLiteral("Spoken language"),
                                 QStringLiteral("The language being recorded. Anything but English loads the "
                                                "multilingual model."),
                                 language_));

    section->add(new NembitRule(0));
    engine_ = settingsFields::sizedPicker(section);
    connect(engine_, &QComboBox::activated, this, [this](int index) {
        model_->selectEngine(static_cast<TranscriptionEngineMode>(engine_->itemData(index).toInt()));
        refresh(); // until the answer, the picker shows the stored engine
    });
    engineRow_ = new SettingsRow(QStringLiteral("Transcription"), QString(), engine_);
    section->add(engineRow_);

    section->add(new NembitRule(0));
    simultaneous_ = settingsFields::sizedPicker(section);
    for (int count : {1, 2, 3}) simultaneous_->addItem(QString::number(count), count);
    connect(simultaneous_, &QComboBox::activated, this,
            [this](int index) { model_->selectSimultaneousTranscriptions(simultaneous_->itemData(index).toInt()); });
    section->add(new SettingsRow(QStringLiteral("Transcribe at the same time"),
                                 QStringLiteral("Recordings from the Pocket card transcribed at once"), simultaneous_));

    section->add(new NembitRule(0));
    speakers_ = toggle(section);
    // setChecked() emits toggled as well, so without this test refresh() would send the model's
    // own value back to it as if the user had chosen it. The consent and calendar switches are
    // guarded the same way.
    connect(speakers_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!refreshing_) model_->setSpeakerDiarisation(on);
    });
    section->add(new SettingsRow(QStringLiteral("Who said what"),
                                 QStringLiteral("Marks who said what in the transcript, on this ") +
                                     q(PlatformWording::deviceName) +
                                     QStringLiteral(". Downloads a model once."),
                                 speakers_));
    return section;
}

QWidget* TranscriptionSettingsTab::buildDictionary() {
    // Made ahead of the section, which takes it as part of its heading; refreshWords() gives it
    // its text.
    active_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkTertiary());
    auto* section = new SettingsSection(
        QStringLiteral("Word dictionary"),
        QStringLiteral("Each word is a hint when a recording is transcribed, and the spelling the notes use, so names, "
                       "product codes and jargon are more likely to come out right. When OpenAI or ElevenLabs "
                       "transcribes, the words are sent with the audio."),
        active_);

    auto* entry = new QWidget;
    auto* line = new QHBoxLayout(entry);
    line->setContentsMargins(16, 0, 16, 0);
    line->setSpacing(8);
    entry->setMinimumHeight(44);
    newWord_ = new QLineEdit(entry);
    newWord_->setAccessibleName(QStringLiteral("New word"));
    newWord_->setPlaceholderText(QStringLiteral("A company, product or person's name"));
    newWord_->setFrame(false);
    newWord_->setFont(NembitTypeModifier(NembitTypeSpec::callout).font());
    newWord_->setAttribute(Qt::WA_MacShowFocusRect, false);
    {
        // The transparent base lets the row's background show through, so the frameless field
        // looks like part of the row.
        QPalette palette = newWord_->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, NembitTheme::ink().current());
        palette.setColor(QPalette::PlaceholderText, NembitTheme::inkTertiary().current());
        newWord_->setPalette(palette);
    }
    line->addWidget(newWord_, 1);
    addWord_ = new NembitButton(QStringLiteral("Add"), {NembitButtonStyle::Kind::quiet, true}, entry);
    line->addWidget(addWord_);
    connect(addWord_, &QAbstractButton::clicked, this, [this] { addWord(); });
    connect(newWord_, &QLineEdit::returnPressed, this, [this] { addWord(); });
    // Spaces alone do not count as a word, so they leave Add disabled.
    connect(newWord_, &QLineEdit::textChanged, this,
            [this](const QString& text) { addWord_->setEnabled(!text.trimmed().isEmpty()); });
    section->add(entry);

    // The rule and the note sit in one holder so that they appear and vanish together.
    emptyBlock_ = new QWidget;
    auto* empty = new QVBoxLayout(emptyBlock_);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(12);
    empty->addWidget(new NembitRule(0));
    emptyNote_ = new SettingsNote(q(Model::emptyDictionaryNote), NembitTheme::inkSecondary());
    empty->addWidget(emptyNote_);
    section->add(emptyBlock_);

    wordList_ = new WordListView;
    // The row number is turned into its word straight away, since a number could mean another word
    // by the time the question is answered.
    connect(wordList_, &WordListView::removeRequested, this,
            [this](int row) { confirmWordRemoval(wordList_->word(row)); });
    section->add(wordList_);
    return section;
}

QWidget* TranscriptionSettingsTab::buildRecording() {
    auto* section = new SettingsSection(QStringLiteral("Recording"));
    consentReminder_ = toggle(section);
    connect(consentReminder_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!refreshing_) model_->setConsentReminder(on);
    });
    section->add(new SettingsRow(QStringLiteral("Consent reminder"),
                                 QStringLiteral("Reminds you to tell the room before the first recording each time "
                                                "nembit opens."),
                                 consentReminder_));
    section->add(new NembitRule(0));
    calendarMatching_ = toggle(section);
    connect(calendarMatching_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!refreshing_) model_->setCalendarMatching(on);
    });
    section->add(new SettingsRow(QStringLiteral("Calendar matching"),
                                 QStringLiteral("Match recordings to the calendar meeting they were made in."),
                                 calendarMatching_));
    section->add(new NembitRule(0));
    microphone_ = settingsFields::sizedPicker(section);
    connect(microphone_, &QComboBox::activated, this, [this](int index) {
        // An item without data stands for no particular microphone. It reaches the model as
        // nullopt, not as an empty id.
        const QVariant id = microphone_->itemData(index);
        model_->selectMicrophone(id.isNull() ? std::nullopt : std::optional<std::string>(id.toString().toStdString()));
    });
    section->add(new SettingsRow(QStringLiteral("Microphone"), QStringLiteral("Used when recording from the microphone only."),
                                 microphone_));
    microphoneProblem_ = new SettingsNote(QString(), NembitTheme::warn());
    section->add(microphoneProblem_);
    return section;
}

QWidget* TranscriptionSettingsTab::buildStorage() {
    // Kept as a member because refresh() changes the section's heading with the permissions.
    auto* section = storage_ = new SettingsSection(QStringLiteral("Storage and permissions"));
    retention_ = settingsFields::sizedPicker(section);
    for (const auto& [label, raw] : Model::retentionOptions()) retention_->addItem(q(label), q(raw));
    connect(retention_, &QComboBox::activated, this,
            [this](int index) { model_->setAudioRetention(retention_->itemData(index).toString().toStdString()); });
    section->add(new SettingsRow(QStringLiteral("Delete audio files"), std::nullopt, retention_));
    retentionNote_ = new SettingsNote(QString(), NembitTheme::inkSecondary());
    section->add(retentionNote_);
    // The rule is kept so that it can be hidden with the row below it; otherwise a granted
    // permission would leave a line with nothing under it.
    section->add(screenRule_ = new NembitRule(0));
    screen_ = new PermissionRow(QStringLiteral("Screen and system audio"));
    connect(screen_->systemSettingsButton(), &QAbstractButton::clicked, this,
            [this] { model_->openScreenRecordingSettings(); });
    section->add(screen_);
    section->add(microphoneRule_ = new NembitRule(0));
    microphoneRow_ = new PermissionRow(QStringLiteral("Microphone"));
    connect(microphoneRow_->allowButton(), &QAbstractButton::clicked, this, [this] { model_->requestMicrophoneAccess(); });
    connect(microphoneRow_->systemSettingsButton(), &QAbstractButton::clicked, this,
            [this] { model_->openMicrophoneSettings(); });
    section->add(microphoneRow_);
    return section;
}

// Microphones can come and go while the page is hidden, so the model is asked to look again each
// time it is shown. The widgets follow when the model reports a change.
void TranscriptionSettingsTab::showEvent(QShowEvent* event) {
    SettingsPage::showEvent(event);
    model_->refreshMicrophoneState();
}

void TranscriptionSettingsTab::refresh() {
    // Stays set until the last line, so no path may leave this method early: the switches would
    // then ignore the user from that point on.
    refreshing_ = true;
    const Model& m = *model_;
    // Speech and transcription.
    selectData(quality_, static_cast<int>(m.effectiveQuality()));
    quality_->setEnabled(m.qualityPickerEnabled());
    qualityRow_->setSubtitle(q(m.qualityDetail()));
    const TranscriptionQualityNote note = m.qualityNote();
    const auto text = note.text();
    noteArea_->setVisible(text.has_value());
    bar_->setVisible(note.kind == TranscriptionQualityNote::Kind::downloading);
    // isVisibleTo() asks whether the bar would show if its area did, so the value is also kept up
    // while the whole page is hidden, when isVisible() is false. The fraction is clamped and
    // rounded: 0.4567 becomes 457, and 1.2 becomes 1000.
    if (bar_->isVisibleTo(noteArea_))
        bar_->setValue(static_cast<int>(std::lround(std::clamp(note.fraction, 0.0, 1.0) * 1000)));
    noteText_->setPlainText(text ? q(*text) : QString());
    noteText_->setColour(note.isWarning() ? NembitTheme::warn() : NembitTheme::inkSecondary());
    deleteModel_->setVisible(note.isStored());

    selectData(language_, q(m.spokenLanguage()));
    // A stored language that is not on the list shows as the first one. Only the picker changes,
    // not the setting, and the list must not be empty for front() to be valid.
    if (language_->currentIndex() < 0) selectData(language_, q(m.languageNames().front()));
    {
        std::vector<std::pair<QString, QVariant>> engines;
        for (TranscriptionEngineMode mode : m.engineChoices())
            engines.emplace_back(q(Model::engineLabel(mode)), static_cast<int>(mode));
        // Has to come before the selection below, since a refill moves the current item. When the
        // choices are unchanged it does nothing.
        fill(engine_, engines);
    }
    selectData(engine_, static_cast<int>(m.selectedEngine()));
    engineRow_->setSubtitle(q(m.engineSubtitle()));
    const auto warning = m.engineWarning();
    warning_->setText(warning ? q(*warning) : QString());
    warning_->setVisible(warning.has_value());
    selectData(simultaneous_, m.simultaneousTranscriptions());
    speakers_->setChecked(m.speakerDiarisation());

    // Word dictionary.
    refreshWords();

    // Recording.
    consentReminder_->setChecked(m.consentReminder());
    calendarMatching_->setChecked(m.calendarMatching());
    {
        std::vector<std::pair<QString, QVariant>> microphones;
        for (const auto& option : m.microphoneOptions())
            microphones.emplace_back(q(option.label), option.id ? QVariant(q(*option.id)) : QVariant());
        // An option without an id carries an empty QVariant, the same mark the picker's handler
        // turns back into nullopt.
        fill(microphone_, microphones);
    }
    const auto chosen = m.selectedMicrophone();
    selectData(microphone_, chosen ? QVariant(q(*chosen)) : QVariant());
    // The chosen microphone may be gone from the list. With the items none, A and B and C chosen,
    // the first lookup gives -1 and this one selects the item without an id. The model keeps its
    // choice, since nothing is sent to it here.
    if (microphone_->currentIndex() < 0) selectData(microphone_, QVariant());
    microphone_->setEnabled(m.microphonePickerEnabled());
    const auto problem = m.inputSelectionProblem();
    microphoneProblem_->setText(problem ? q(*problem) : QString());
    microphoneProblem_->setVisible(problem.has_value());

    // Storage and permissions.
    selectData(retention_, q(m.audioRetention()));
    // An unknown value shows the first option. This call is not blocked as selectData() is, but
    // the handler listens to `activated`, which a change made in code does not emit, so nothing is
    // stored.
    if (retention_->currentIndex() < 0) retention_->setCurrentIndex(0);
    retentionNote_->setText(q(m.retentionExplanation()));
    screen_->showState(stateOf(m.screenPermission()), q(Model::permissionText(m.screenPermission())), actionOf(m.screenAction()));
    microphoneRow_->showState(stateOf(m.microphonePermission()), q(Model::permissionText(m.microphonePermission())),
                         actionOf(m.microphoneAction()));
    // A permission takes up space only until it is granted. With the screen granted and the
    // microphone not yet asked for, just the microphone's row and rule show and the heading still
    // names permissions; once both are granted it reads "Storage".
    const bool screenAsked = m.screenPermission() != Model::Permission::granted;
    const bool microphoneAsked = m.microphonePermission() != Model::Permission::granted;
    screen_->setVisible(screenAsked);
    screenRule_->setVisible(screenAsked);
    microphoneRow_->setVisible(microphoneAsked);
    microphoneRule_->setVisible(microphoneAsked);
    storage_->label()->textView()->setPlainText(screenAsked || microphoneAsked ? QStringLiteral("Storage and permissions")
                                                                             : QStringLiteral("Storage"));
    refreshing_ = false;
}

// Works on the model's shared handle to the words and passes that same handle to the list. The
// handle must not be null, as it is followed without a test.
void TranscriptionSettingsTab::refreshWords() {
    const auto& words = model_->sharedCustomWords();
    active_->setPlainText(q(model_->activeWordsText()));
    emptyBlock_->setVisible(words->empty());
    // The field's own signal covers typing only, so this sets the button for the first showing,
    // before anything has been typed.
    addWord_->setEnabled(!newWord_->text().trimmed().isEmpty());
    wordList_->setWords(words);
    wordList_->setVisible(!words->empty());
}

// The text is cleared after the model has it. If the model reports the change during the call,
// refreshWords() still finds the word in the field and leaves Add enabled; the clearing then emits
// textChanged, which disables it.
void TranscriptionSettingsTab::addWord() {
    model_->addCustomWord(newWord_->text().toStdString());
    newWord_->clear();
}

// The callback captures its own copy of the word. The parameter is only a reference, and the
// question is answered after this method has returned.
void TranscriptionSettingsTab::confirmWordRemoval(const std::string& word) {
    confirmation_ =
        SettingsConfirmation::ask(this, q(Model::removeWordTitle(word)), q(Model::removeWordMessage),
                                  QStringLiteral("Remove"), [this, word] { model_->removeCustomWord(word); });
}

// Deleting the model and removing a word store their question in the same member, so this gives
// the one asked last.
SettingsConfirmation* TranscriptionSettingsTab::confirmation() const { return confirmation_; }

} // namespace nembit
