#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/Toast.h"
#include "app/TranscriptionEngineMode.h"
#include "base/Date.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "library/AudioFileDescription.h"
#include "library/HighlightMoment.h"
#include "ui/main/LibraryServices.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QHBoxLayout;
class QMenu;
class QMessageBox;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace nembit {

class DeliveryFlows;
class DetailPlayback;
class NotesTab;
class RecordingToolbar;
class SummaryRewrite;
class PlayerBar;
class RecordingHeader;
class NembitToastSlot;
class SegmentedControl;
class TranscriptSection;
class DetailLine;
class InsightsView;
class RecordingFacts;
class NembitButton;
class NembitChatThinking;
class NembitReadingText;
class NembitText;

// The recording screen: one session's toolbar, header, player, its Notes,
// Transcript and Details tabs, and the side column, with the sheets, alerts
// and the frame's own actions. It keeps no copy of the session and reads the
// store's current one each time it redraws; every action re-reads that copy
// when it runs and saves only its own fields.
class RecordingDetailView : public QWidget {
    Q_OBJECT
public:
    enum class DetailTab { notes, source, insights };
    static QString title(DetailTab tab);

    enum class DetailSheet { chat, share, email, templates, kickoff, date, speakers };
    // The sheet's identity: "chat", "share", "email", "template", "kickoff", "date", "speakers".
    static QString rawValue(DetailSheet sheet);
    // Builds what a sheet shows for the session as it is when the sheet opens.
    // The content closes its sheet with `closeSheet()`.
    using SheetContent = std::function<QWidget*(RecordingDetailView& screen, const AudioRecordingSession& session)>;

    // One item of the "transcribe again" menus.
    struct TranscriptionChoice {
        QString label;
        std::optional<TranscriptionEngineMode> engine;
    };

    // `onBack` leaves the screen; without it there is no Back button. A
    // `startAt` opens the Transcript tab.
    RecordingDetailView(LibraryServices services, const Uuid& recordingId, std::function<void()> onBack,
                           DetailTab initialTab = DetailTab::notes, std::optional<double> startAt = std::nullopt,
                           QWidget* parent = nullptr);
    ~RecordingDetailView() override;

    const LibraryServices& services() const { return services_; }
    const Uuid& recordingId() const { return recordingId_; }
    // The session shown, or none once it has left the store.
    const AudioRecordingSession* recording() const;
    DetailTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(DetailTab tab);

    // --- State the regions read and write. Each change emits `stateChanged`.
    // The toast shown over the screen; none when nothing is to be said. An
    // equal toast keeps the time it already had.
    const std::optional<Toast>& toast() const;
    void setToast(std::optional<Toast> toast);
    // The line shown while a rewrite or a template runs.
    const std::optional<QString>& progressNote() const { return progressNote_; }
    void setProgressNote(std::optional<QString> note);
    bool isTranscribing() const { return isTranscribing_; }
    bool isApplyingTemplate() const { return isApplyingTemplate_; }
    // A note run is on the recording: a template applied or a transcription here, or another run (the
    // pipeline after a recording or an import, the queue). Writing or transcribing again waits until it
    // ends; a template picked meanwhile is followed by it.
    bool isWritingNotes() const;
    bool isRewriting() const { return isRewriting_; }
    void setRewriting(bool busy);
    // The deliveries keep these two.
    bool isArchiving() const;
    bool isDispatchingTeams() const;
    // What the audio file holds and its size, once the load task's probe is back.
    const std::optional<AudioFileDescription::Contents>& fileContents() const { return fileContents_; }
    const std::optional<std::int64_t>& onDiskBytes() const { return onDiskBytes_; }

    // --- Sheets.
    void setSheetContent(DetailSheet sheet, SheetContent content);
    // Opens the sheet for the current session, closing any other first.
    void openSheet(DetailSheet sheet);
    void closeSheet();
    std::optional<DetailSheet> sheet() const { return sheet_; }
    QDialog* sheetDialog() const;

    // --- Alerts.
    // Asks before deleting the recording.
    void confirmDelete();
    bool showingDeleteConfirmation() const;
    QMessageBox* deleteAlert() const;
    // Asks before taking the key moment off the recording.
    void confirmRemoveMoment(const HighlightMoment& moment);
    const std::optional<HighlightMoment>& removingMoment() const { return removingMoment_; }
    QMessageBox* momentAlert() const;

    // --- The frame's actions, on the session with this id.
    void deleteRecording(const Uuid& sessionId);
    void removeMoment(const HighlightMoment& moment, const Uuid& sessionId);
    // Writes the notes again with the template, or only files the recording
    // under it while it has no transcript or another run writes its notes.
    void applyTemplate(const std::string& name, const AudioRecordingSession& session);
    void setDate(Date date, const Uuid& sessionId);
    void seekFromChat(double seconds);
    static bool hasTranscript(const AudioRecordingSession& session);

    // --- Transcribing again and writing the notes again.
    // None as the engine: the one in the settings.
    void transcribeAgain(const AudioRecordingSession& session, std::optional<TranscriptionEngineMode> engine);
    void writeNotesAgain(const AudioRecordingSession& session);
    std::vector<TranscriptionChoice> transcriptionChoices() const;
    // Adds the choices to a menu, each starting `transcribeAgain` for the session.
    void addTranscriptionChoices(QMenu* menu, const AudioRecordingSession& session);
    static QString stageText(std::optional<TranscriptionEngineMode> engine);

    // --- Places of the regions, for their own widgets.
    // The row above the scrolling content; Back sits first.
    QHBoxLayout* toolbarRow() const { return toolbarRow_; }
    // The column beside every tab, inside the side panel's scroll area.
    QVBoxLayout* sidePanel() const { return sidePanel_; }
    // The column of a tab's page.
    QVBoxLayout* tabColumn(DetailTab tab) const;

    RecordingHeader* header() const { return header_; }
    RecordingToolbar* toolbar() const { return toolbar_; }
    // Teams, the webhook, Reminders, Calendar and the archive, with their busy flags.
    DeliveryFlows* deliveries() const { return deliveries_; }
    DetailPlayback* playback() const { return playback_; }
    PlayerBar* playerBar() const { return playerBar_; }
    SegmentedControl* tabControl() const { return tabs_; }
    NembitButton* backButton() const { return back_; }
    QWidget* emptyState() const { return empty_; }
    // The status row: the processing stage, else the progress note.
    QWidget* processingRow() const { return processingRow_; }
    NembitText* processingStageView() const { return processingStage_; }
    NembitChatThinking* progressLine() const { return progressLine_; }
    NotesTab* notesTab() const { return notesTab_; }
    // None when no language model is wired in.
    SummaryRewrite* summaryRewrite() const { return rewrite_; }
    NembitReadingText* transcriptView() const { return transcript_; }
    TranscriptSection* transcriptPane() const { return transcriptPane_; }
    NembitToastSlot* toastSlot() const { return toastSlot_; }
    // The side column's facts and to-dos, and the Details tab.
    RecordingFacts* factsPanel() const { return factsPanel_; }
    InsightsView* insightsView() const { return insights_; }

Q_SIGNALS:
    // After the screen showed the store's current copy again.
    void refreshed();
    // A busy flag, the toast, the progress note, the sheet or an alert changed.
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeBody();
    // The main column's side padding: its full measure where the column has
    // room, narrower (never below half) where its controls would be cut.
    void fitSidePadding();
    void refresh();
    void refreshStatusRow();
    // Draws the notes tab, noting the flags it was drawn with.
    void presentNotes(const AudioRecordingSession& session);
    // The side column and the Details tab with the busy flags and the file probe.
    void presentFlags(const AudioRecordingSession& session);
    void runLoadTask(const AudioRecordingSession& session);
    SheetContent contentFor(DetailSheet sheet);
    void setBusy(bool& flag, bool busy);
    void setTranscribing(bool busy);
    void setApplyingTemplate(bool busy);
    // Writes the recording's notes as `name` in the note run `noteRun` (given back once they are saved;
    // `before` is the template a failure restores). Needs no screen: `screen`, while it is open, shows the
    // run and says how it ended.
    static void writeNotesInRun(QPointer<RecordingDetailView> screen, const LibraryServices& services, const Uuid& id,
                                const std::string& name, const std::string& before,
                                std::optional<std::uint64_t> noteRun);
    // Changes the store's current copy of the session; false when it is gone.
    bool modifyCurrent(const Uuid& sessionId, const std::function<void(AudioRecordingSession&)>& change);
    QWidget* makeToolbar(QWidget* parent);

    LibraryServices services_;
    Uuid recordingId_;
    std::function<void()> onBack_;
    DetailTab selectedTab_;
    std::optional<double> startAt_;

    std::optional<QString> progressNote_;
    bool isTranscribing_ = false;
    bool isApplyingTemplate_ = false;
    // What the notes tab was last drawn with.
    bool shownWritingNotes_ = false;
    bool isRewriting_ = false;
    std::optional<HighlightMoment> removingMoment_;
    std::optional<DetailSheet> sheet_;
    std::optional<AudioFileDescription::Contents> fileContents_;
    std::optional<std::int64_t> onDiskBytes_;
    // The audio the load task last ran for; a new one runs it again.
    std::optional<std::filesystem::path> loadedAudio_;
    std::uint64_t loadRun_ = 0;
    // Whether the transcript pane shows the store's current copy.
    bool transcriptShown_ = false;
    bool notesShown_ = false;
    bool insightsShown_ = false;
    std::map<DetailSheet, SheetContent> sheetContents_;

    QStackedWidget* pages_;
    QWidget* empty_;
    QWidget* body_;
    QHBoxLayout* toolbarRow_ = nullptr;
    QVBoxLayout* contentColumn_ = nullptr;
    QScrollArea* contentScroll_ = nullptr;
    QVBoxLayout* sidePanel_ = nullptr;
    NembitButton* back_ = nullptr;
    RecordingToolbar* toolbar_ = nullptr;
    DeliveryFlows* deliveries_ = nullptr;
    RecordingHeader* header_ = nullptr;
    DetailPlayback* playback_;
    PlayerBar* playerBar_ = nullptr;
    NembitToastSlot* toastSlot_ = nullptr;
    SegmentedControl* tabs_ = nullptr;
    QWidget* processingRow_ = nullptr;
    NembitText* processingStage_ = nullptr;
    NembitChatThinking* progressLine_ = nullptr;
    QWidget* tabPages_ = nullptr;
    std::vector<QWidget*> tabPageList_;
    std::vector<QVBoxLayout*> tabColumns_;
    NotesTab* notesTab_ = nullptr;
    SummaryRewrite* rewrite_ = nullptr;
    NembitReadingText* transcript_ = nullptr;
    TranscriptSection* transcriptPane_ = nullptr;
    RecordingFacts* factsPanel_ = nullptr;
    InsightsView* insights_ = nullptr;
    QPointer<QDialog> sheetDialog_;
    QPointer<QMessageBox> deleteAlert_;
    QPointer<QMessageBox> momentAlert_;
    std::vector<Connection> connections_;
};

} // namespace nembit
