#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "library/AudioRecordingSession.h"
#include "ui/main/ScreenParts.h"

#include <functional>
#include <optional>

namespace nembit {

class HomeFeedDays;
class NembitText;

// One recording in the home feed: a note tile, the title, the stage or the
// meta line, the archive and Teams marks, the star and the preview button.
class NoteRow : public RowHighlight {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<QString> folderName;
        std::optional<QString> processingStage;
        bool isWaitingStage = false;
        bool isPlaying = false;
        bool isDownloading = false;
        // "HH:mm" and the row's length wording, worked out by the feed.
        QString clockText;
        QString durationText;
    };
    struct Actions {
        std::function<void()> onOpen;
        std::function<void()> onTogglePlay;
        std::function<void()> onToggleStar;
    };

    NoteRow(const AudioRecordingSession& recording, const Inputs& inputs, Actions actions,
               QWidget* parent = nullptr);

    const Uuid& recordingId() const { return id_; }
    NembitText* titleView() const { return title_; }
    // The meta line or the stage line, as one text.
    QString secondLine() const;
    QAbstractButton* openButton() const { return open_; }
    IconButton* starButton() const { return star_; }
    IconButton* playButton() const { return play_; }
    QWidget* archiveMark() const { return archiveMark_; }
    QWidget* teamsMark() const { return teamsMark_; }

private:
    Uuid id_;
    Actions actions_;
    QAbstractButton* open_;
    NembitText* title_;
    QList<NembitText*> second_;
    IconButton* star_;
    IconButton* play_;
    QWidget* archiveMark_ = nullptr;
    QWidget* teamsMark_ = nullptr;
};

} // namespace nembit
