#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/Toast.h"
#include "library/AudioRecordingSession.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QMenu;
class QVBoxLayout;

namespace nembit {

class Clock;
class DetailNotesCard;
class DetailPlayback;
class NoteText;
class SummaryRewrite;
class NembitButton;
class NembitTag;
class RecordingStore;

// The recording screen's Notes tab: the written notes on their sheet (summary,
// decisions, the template's sections, discussion highlights, key moments and
// who wrote them) with the rewrite row, or, before there are notes, the offer
// to write or transcribe; and below, the notes and photos card. It keeps no
// copy of the session beyond the one it was last shown.
class NotesTab : public QWidget {
    Q_OBJECT
public:
    // What the tab starts but the screen runs.
    struct Actions {
        std::function<void(Toast)> onToast;
        // Writes the notes from the transcript with the session's template.
        std::function<void()> writeNotesAgain;
        // Transcribes and summarises with the engine the settings choose.
        std::function<void()> transcribeAgain;
        // The engines the transcribe menu offers, each with its action.
        std::function<std::vector<std::pair<QString, std::function<void()>>>()> transcriptionChoices;
        std::function<void()> openTemplates;
        std::function<Toast()> copySummary;
        // Opens the screen's confirmation; the moment stays until the user confirms.
        std::function<void(const HighlightMoment&)> askToRemoveMoment;
        std::function<bool()> isApplyingTemplate;
        // The notes are being written, here or by another run: "Write the notes" and "Write again" wait.
        std::function<bool()> isWritingNotes;
        std::function<bool()> isTranscribing;
    };

    NotesTab(RecordingStore& store, Clock& clock, DetailPlayback& playback, SummaryRewrite* rewrite,
                const AudioRecordingSession& session, Actions actions, QWidget* parent = nullptr);

    // Redraws from the store's current copy (or the screen's flags changing).
    void present(const AudioRecordingSession& session);
    void refresh();

    static bool hasTranscript(const AudioRecordingSession& session);
    static bool showsWrittenNotes(const AudioRecordingSession& session);
    // Who wrote the notes, or nothing for an unknown or missing stamp.
    static std::optional<QString> writerText(const std::optional<std::string>& writtenBy);

    void playKeyMoment(const HighlightMoment& moment);
    // The menu a key-moment row shows; the caller owns it.
    QMenu* keyMomentMenu(const HighlightMoment& moment, QWidget* parent);

    // What the current drawing holds, for the screen and its tests.
    QWidget* notesSheet() const { return sheet_; }
    QWidget* noNotesCard() const { return noNotes_; }
    NoteText* summaryView() const { return summary_; }
    QStringList sectionTitles() const { return sectionTitles_; }
    // The visible text of each row of a section, in order.
    QStringList rows(const QString& sectionTitle) const;
    const QList<QAbstractButton*>& keyMomentRows() const { return momentRows_; }
    std::optional<QString> shownWriter() const { return shownWriter_; }
    QAbstractButton* templateChip() const { return templateChip_; }
    QAbstractButton* copyChip() const { return copyChip_; }
    NembitButton* primaryButton() const { return primary_; }
    NembitButton* transcribeMenuButton() const { return transcribeMenu_; }
    NembitButton* moreDetailButton() const { return moreDetail_; }
    NembitButton* shorterButton() const { return shorter_; }
    NembitButton* writeAgainButton() const { return writeAgain_; }
    DetailNotesCard* notesCard() const { return card_; }

private:
    QWidget* makeWrittenNotes(const AudioRecordingSession& session);
    QWidget* makeNoNotes(const AudioRecordingSession& session);
    QWidget* makeRewriteRow(const AudioRecordingSession& session);
    QWidget* makeSection(const QString& title, const std::vector<QWidget*>& content, QWidget* parent);
    void clearDrawing();
    bool applying() const;
    bool writing() const;
    bool transcribing() const;

    RecordingStore& store_;
    DetailPlayback& playback_;
    SummaryRewrite* rewrite_;
    Actions actions_;
    AudioRecordingSession session_;
    QVBoxLayout* column_;
    QWidget* drawing_ = nullptr;
    DetailNotesCard* card_;

    QWidget* sheet_ = nullptr;
    QWidget* noNotes_ = nullptr;
    NoteText* summary_ = nullptr;
    QStringList sectionTitles_;
    std::vector<std::pair<QString, std::vector<QWidget*>>> sectionRows_;
    QList<QAbstractButton*> momentRows_;
    std::optional<QString> shownWriter_;
    QAbstractButton* templateChip_ = nullptr;
    QAbstractButton* copyChip_ = nullptr;
    NembitButton* primary_ = nullptr;
    NembitButton* transcribeMenu_ = nullptr;
    NembitButton* moreDetail_ = nullptr;
    NembitButton* shorter_ = nullptr;
    NembitButton* writeAgain_ = nullptr;
};

} // namespace nembit
