/*
 * Declares a settings page that is the sole owner of a RecordingSettingsModel and keeps pointers
 * to the controls it shows. The model is handed over at construction, and public accessors give
 * out the model and the controls, so other code can read or drive a control but cannot swap the
 * pointer held here. The private side divides into build methods, which each return one widget,
 * and refresh, word and confirmation methods, which return nothing and so act through the members.
 */
#pragma once

#include "base/Signal.h"
#include "ui/settings/SettingsPage.h"

#include <QPointer>

#include <memory>
#include <string>

// Names are enough here because the header uses these classes only through pointers, references
// and smart pointers; a file that calls into a control must include that control's own header.
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;

namespace nembit {

class NembitButton;
class NembitNotice;
class NembitText;
class PermissionRow;
class RecordingSettingsModel;
class SettingsConfirmation;
class SettingsNote;
class SettingsRow;
class SettingsSection;
class WordListView;

// The Recording tab: speech and transcription (quality with the on-device
// model, language, engine, simultaneous transcriptions, speakers), the word
// dictionary, recording (consent reminder, calendar matching, microphone), and
// storage and permissions. Every control writes through the model at once.
class TranscriptionSettingsTab : public SettingsPage {
    Q_OBJECT
public:
    explicit TranscriptionSettingsTab(std::unique_ptr<RecordingSettingsModel> model, QWidget* parent = nullptr);
    // Declared here without a body because std::unique_ptr needs the full RecordingSettingsModel
    // type to delete it, and this header only forward-declares that type.
    ~TranscriptionSettingsTab() override;

    // Dereferences without a check, so the tab must have been given a model that is not null. The
    // reference is good only while the tab lives.
    RecordingSettingsModel& model() const { return *model_; }
    QComboBox* qualityPicker() const { return quality_; }
    QComboBox* languagePicker() const { return language_; }
    QComboBox* enginePicker() const { return engine_; }
    QComboBox* simultaneousPicker() const { return simultaneous_; }
    QCheckBox* speakersSwitch() const { return speakers_; }
    SettingsRow* qualityRow() const { return qualityRow_; }
    SettingsRow* engineRow() const { return engineRow_; }
    QWidget* qualityNote() const { return noteArea_; }
    NembitText* qualityNoteText() const { return noteText_; }
    QProgressBar* downloadBar() const { return bar_; }
    NembitButton* deleteModelButton() const { return deleteModel_; }
    NembitNotice* engineWarning() const { return warning_; }
    QLineEdit* newWordField() const { return newWord_; }
    NembitButton* addWordButton() const { return addWord_; }
    NembitText* activeWords() const { return active_; }
    SettingsNote* emptyDictionaryNote() const { return emptyNote_; }
    WordListView* wordList() const { return wordList_; }
    QCheckBox* consentReminderSwitch() const { return consentReminder_; }
    QCheckBox* calendarMatchingSwitch() const { return calendarMatching_; }
    QComboBox* microphonePicker() const { return microphone_; }
    SettingsNote* microphoneProblem() const { return microphoneProblem_; }
    QComboBox* retentionPicker() const { return retention_; }
    SettingsNote* retentionNote() const { return retentionNote_; }
    PermissionRow* screenPermission() const { return screen_; }
    PermissionRow* microphonePermission() const { return microphoneRow_; }
    SettingsSection* storageSection() const { return storage_; }
    // The open confirmation (model deletion or word removal), if any.
    SettingsConfirmation* confirmation() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildSpeech();
    QWidget* buildDictionary();
    QWidget* buildRecording();
    QWidget* buildStorage();
    void refresh();
    void refreshWords();
    void addWord();
    void confirmWordRemoval(const std::string& word);

    // Members are destroyed in reverse order, so changed_ goes while the model still exists. Child
    // widgets go later still, in the QWidget base destructor, when the model is already gone.
    std::unique_ptr<RecordingSettingsModel> model_;
    Connection changed_;
    bool refreshing_ = false;

    // The null initialisers make an accessor return null, not an indeterminate pointer, until its
    // control has been assigned.
    SettingsRow* qualityRow_ = nullptr;
    QComboBox* quality_ = nullptr;
    QWidget* noteArea_ = nullptr;
    QProgressBar* bar_ = nullptr;
    NembitText* noteText_ = nullptr;
    NembitButton* deleteModel_ = nullptr;
    QComboBox* language_ = nullptr;
    SettingsRow* engineRow_ = nullptr;
    QComboBox* engine_ = nullptr;
    QComboBox* simultaneous_ = nullptr;
    QCheckBox* speakers_ = nullptr;
    NembitNotice* warning_ = nullptr;

    NembitText* active_ = nullptr;
    QLineEdit* newWord_ = nullptr;
    NembitButton* addWord_ = nullptr;
    QWidget* emptyBlock_ = nullptr;
    SettingsNote* emptyNote_ = nullptr;
    WordListView* wordList_ = nullptr;

    QCheckBox* consentReminder_ = nullptr;
    QCheckBox* calendarMatching_ = nullptr;
    QComboBox* microphone_ = nullptr;
    SettingsNote* microphoneProblem_ = nullptr;
    QComboBox* retention_ = nullptr;
    SettingsNote* retentionNote_ = nullptr;
    SettingsSection* storage_ = nullptr;
    // A permission shows only while it is not granted: this desktop asks for none.
    PermissionRow* screen_ = nullptr;
    QWidget* screenRule_ = nullptr;
    PermissionRow* microphoneRow_ = nullptr;
    QWidget* microphoneRule_ = nullptr;
    // QPointer turns null by itself when the confirmation is destroyed, so its deletion elsewhere
    // leaves no dangling pointer.
    QPointer<SettingsConfirmation> confirmation_;
};

} // namespace nembit
