#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/Toast.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"
#include "ui/transcript/TranscriptRow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace nembit {

class AIConnectionsManager;
class DetailPlayback;
class EditorField;
class MenuButton;
class TranscriptPlainButton;
class SegmentTagSheet;
class SpeakerNameSheet;
class TranscriptRows;
class NembitButton;
class NembitNotice;
class NembitReadingText;
class NembitSectionLabel;
class NembitText;
class RecordingStore;
class TranslationEngine;

// The transcript tab of the recording screen: the speakers and their segment
// rows, the plain transcript and its editor, or an empty state, with the
// translation menu and banner above. It never changes the recording it shows:
// every change goes to the store, and the screen presents the stored copy again.
class TranscriptSection : public QWidget {
    Q_OBJECT
public:
    struct Services {
        RecordingStore* store = nullptr;
        DetailPlayback* playback = nullptr;
        // None: no provider counts as usable and nothing can be translated.
        AIConnectionsManager* ai = nullptr;
        TranslationEngine* translation = nullptr;
        std::function<void(Toast)> onToast;
        std::function<void(const QString&)> onPlayProblem;
    };

    // What the speaker name sheet opens with.
    struct SpeakerNaming {
        QString title;
        QString initialName;
        std::vector<std::string> suggestions;
        QString note;
    };

    explicit TranscriptSection(Services services, QWidget* parent = nullptr);
    ~TranscriptSection() override;

    // Shows the recording as the store now holds it.
    void present(const AudioRecordingSession& recording);
    // The name sheet's contents for a speaker of the shown recording.
    SpeakerNaming namingFor(const std::string& name) const;

    const AudioRecordingSession& recording() const { return recording_; }
    bool isTranslating() const { return isTranslating_; }
    bool showingOriginal() const { return showingOriginal_; }
    bool isEditingTranscript() const { return isEditingTranscript_; }
    const std::optional<Uuid>& inlineEditingId() const { return inlineEditingId_; }
    const std::optional<std::string>& namingSpeaker() const { return namingSpeaker_; }
    // The open tag sheet, if any.
    SegmentTagSheet* tagSheet() const;
    // The open speaker name sheet, if any.
    SpeakerNameSheet* nameSheet() const;

    NembitSectionLabel* headerLabel() const { return headerLabel_; }
    NembitButton* editTranscriptButton() const { return editTranscript_; }
    MenuButton* translateMenu() const { return translate_; }
    NembitNotice* banner() const { return banner_; }
    NembitButton* toggleOriginalButton() const { return toggleOriginal_; }
    NembitButton* copyButton() const { return copy_; }
    NembitButton* restoreButton() const { return restore_; }
    // The plain transcript, or the words as spoken while they are shown.
    NembitReadingText* plainView() const { return plain_; }
    QWidget* plainPanel() const { return plainPanel_; }
    QWidget* segmentsBox() const { return segmentsBox_; }
    const std::vector<TranscriptPlainButton*>& speakerButtons() const { return speakerButtons_; }
    TranscriptRows* rows() const { return rows_; }
    QWidget* transcriptEditor() const { return editorBox_; }
    EditorField* transcriptField() const { return editorField_; }
    NembitButton* saveTranscriptButton() const { return saveTranscript_; }
    NembitButton* cancelTranscriptButton() const { return cancelTranscript_; }
    NembitText* emptyView() const { return empty_; }

    // The menu's actions, as choosing a language or pressing a banner button does.
    void translate(const std::string& language);
    void toggleOriginal();
    void copyShown();
    void restoreOriginal();

private:
    QWidget* makeHeader();
    QWidget* makeEditor();
    void refresh();
    void refreshHeader();
    void refreshSpeakers(const std::vector<std::string>& labels);
    void presentRows();
    bool hasText() const;
    const SpeakerSegment* segment(const Uuid& id) const;
    void toast(std::string message, Toast::Kind kind = Toast::Kind::success);

    void playFrom(const Uuid& id);
    void toggleEditing(const Uuid& id);
    void saveSegmentDraft();
    void openTagSheet(const Uuid& id);
    void openNameSheet(const std::string& name);
    void editTranscript();
    void saveTranscript();
    // The editors' drafts that differ from what they opened with, saved as their Save buttons save them.
    void saveChangedDrafts();
    void keepFocusAsTheEditorCloses();
    void bringEditorIntoView();

    Services services_;
    AudioRecordingSession recording_;
    bool presented_ = false;
    TranscriptRowActions rowActions_;

    std::optional<std::string> namingSpeaker_;
    std::optional<Uuid> inlineEditingId_;
    QString draftSegmentText_;
    bool isEditingTranscript_ = false;
    QString draftTranscript_;
    QString openedTranscript_;
    bool showingOriginal_ = false;
    bool isTranslating_ = false;
    QPointer<SegmentTagSheet> tagSheet_;
    QPointer<SpeakerNameSheet> nameSheet_;

    NembitSectionLabel* headerLabel_ = nullptr;
    NembitButton* editTranscript_ = nullptr;
    MenuButton* translate_ = nullptr;
    NembitNotice* banner_ = nullptr;
    NembitButton* toggleOriginal_ = nullptr;
    NembitButton* copy_ = nullptr;
    NembitButton* restore_ = nullptr;
    NembitReadingText* plain_ = nullptr;
    QWidget* plainPanel_ = nullptr;
    QWidget* segmentsBox_ = nullptr;
    QWidget* speakersFlowHost_ = nullptr;
    std::vector<TranscriptPlainButton*> speakerButtons_;
    std::vector<std::string> speakerLabels_;
    TranscriptRows* rows_ = nullptr;
    QWidget* editorBox_ = nullptr;
    EditorField* editorField_ = nullptr;
    NembitButton* saveTranscript_ = nullptr;
    NembitButton* cancelTranscript_ = nullptr;
    NembitText* empty_ = nullptr;
    Connection aiChanged_;
};

} // namespace nembit
