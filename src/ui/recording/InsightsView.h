#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Uuid.h"
#include "library/AudioFileDescription.h"
#include "library/RecordingInsights.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QMessageBox;
class QVBoxLayout;

namespace nembit {

struct AudioRecordingSession;
class NembitButton;
class NembitDynamicColour;
class NembitText;

// A talk-time bar: the rule-coloured track, filled from the leading edge by the share.
class TalkTimeBar : public QWidget {
    Q_OBJECT
public:
    TalkTimeBar(double share, const NembitDynamicColour& colour, QWidget* parent = nullptr);
    double share() const { return share_; }
    QColor fillColour() const;
    // The filled part of a bar `width` wide.
    double fillWidth(double width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double share_;
    const NembitDynamicColour& colour_;
};

// The recording screen's Details tab: who spoke how long, the size of the
// conversation, the audio file and its copies, and the archive and Teams
// actions. It figures everything from what the screen hands it and runs no
// action itself: the buttons call the screen's flows.
class InsightsView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onArchive;
        std::function<void()> onSendToTeams;
        // None: the removal of an old unencrypted copy is never offered.
        std::function<void()> onRemoveLegacyCopy;
    };
    // What the view asks of the app about the archive and the account.
    struct Facts {
        // Whether the archiver could seal this recording again now; none: never.
        std::function<bool(const AudioRecordingSession&)> canArchiveRecording{};
        // None: nobody is signed in.
        std::function<bool()> isSignedIn{};
        // Whether the service expired the recording's archived audio; none: never.
        std::function<bool(const Uuid&)> isBackupExpired{};
    };
    struct TalkRow {
        NembitText* name;
        NembitText* figures;
        TalkTimeBar* bar;
    };

    InsightsView(Actions actions, Facts facts, QWidget* parent = nullptr);

    // `fileContents` and `onDiskBytes` are the screen's probe of the audio
    // file, none until it has finished.
    void present(const AudioRecordingSession& session,
                 const std::optional<AudioFileDescription::Contents>& fileContents,
                 std::optional<std::int64_t> onDiskBytes, bool isArchiving, bool isSendingToTeams);

    // "42% · 125s": the whole percent and the whole seconds.
    static QString talkFigures(const RecordingInsights::TalkTime& talk);
    // The file size row: what the probe found, else the size saved with the record.
    static QString fileSizeText(const std::optional<AudioFileDescription::Contents>& fileContents,
                                std::optional<std::int64_t> onDiskBytes, std::int64_t storedBytes);
    static QString teamsText(const AudioRecordingSession& session);
    // The colour of the talk-time bar at a position, the four inks in turn.
    static const NembitDynamicColour& talkTimeColour(std::size_t position);

    // The section titles shown, top to bottom.
    QStringList sectionTitles() const;
    const std::vector<TalkRow>& talkRows() const { return talkRows_; }
    // Word count, pace and duration values.
    const std::vector<NembitText*>& conversationValues() const { return conversationValues_; }
    // The value of a "Source and file" row by its label; none when absent.
    NembitText* fileFact(const QString& label) const;
    NembitButton* archiveButton() const { return archiveButton_; }
    NembitButton* teamsButton() const { return teamsButton_; }
    // Only while removing the old unencrypted copy is offered.
    NembitButton* removeButton() const { return removeButton_; }
    // The removal confirmation while it is up.
    QMessageBox* removalConfirmation() const { return confirmation_; }
    bool confirmingLegacyRemoval() const { return confirmation_ != nullptr; }

private:
    QWidget* section(const QString& title, const std::function<void(QWidget* block, QVBoxLayout* rows)>& fill);
    void addTalkTime(const AudioRecordingSession& session);
    void addConversation(const AudioRecordingSession& session);
    void addFileFacts(const AudioRecordingSession& session,
                      const std::optional<AudioFileDescription::Contents>& fileContents,
                      std::optional<std::int64_t> onDiskBytes);
    void addActions(const AudioRecordingSession& session, bool isArchiving, bool isSendingToTeams);
    void confirmRemoval();

    Actions actions_;
    Facts facts_;
    QVBoxLayout* column_;
    QStringList titles_;
    std::vector<TalkRow> talkRows_;
    std::vector<NembitText*> conversationValues_;
    std::vector<std::pair<QString, NembitText*>> fileFacts_;
    NembitButton* archiveButton_ = nullptr;
    NembitButton* teamsButton_ = nullptr;
    NembitButton* removeButton_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace nembit
