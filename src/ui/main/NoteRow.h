#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "library/AudioRecordingSession.h"
#include "ui/main/ScreenParts.h"

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace nembit {

class NembitDynamicColour;
class NembitText;
struct NembitTypeSpec;

// One recording in the home feed: a note tile, the title, the stage or the
// meta line, the archive and Teams marks, the star and the preview button.
// A row can be given another recording, so a list made again keeps its rows.
// The rule under the row is the row's own last line of pixels.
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
    // Each gets the id of the recording the row shows then.
    struct Actions {
        std::function<void(const Uuid&)> onOpen;
        std::function<void(const Uuid&)> onTogglePlay;
        std::function<void(const Uuid&)> onToggleStar;
    };

    NoteRow(const AudioRecordingSession& recording, const Inputs& inputs, Actions actions,
               QWidget* parent = nullptr);

    // Shows another recording, or the same one anew.
    void setRecording(const AudioRecordingSession& recording, const Inputs& inputs);
    const Uuid& recordingId() const { return id_; }
    NembitText* titleView() const { return title_; }
    // The meta line or the stage line, as one text.
    QString secondLine() const;
    QAbstractButton* openButton() const { return open_; }
    IconButton* starButton() const { return star_; }
    IconButton* playButton() const { return play_; }
    // None while the recording has no such mark.
    QWidget* archiveMark() const;
    QWidget* teamsMark() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NembitText* text(const NembitTypeSpec& spec, const NembitDynamicColour& colour);
    NembitText* dot();

    Uuid id_;
    Actions actions_;
    QAbstractButton* open_;
    QHBoxLayout* content_;
    NembitText* title_;
    // The second line: the stage with its symbol, or the client, the time, the length and the source with
    // dots between. The stage and the client are made when a recording first has them.
    QHBoxLayout* second_;
    QLabel* stageSymbol_ = nullptr;
    NembitText* stage_ = nullptr;
    NembitText* folder_ = nullptr;
    NembitText* folderDot_ = nullptr;
    NembitText* time_;
    NembitText* length_;
    NembitText* source_;
    IconButton* star_;
    IconButton* play_;
    // Made when a recording first has them.
    QWidget* archiveMark_ = nullptr;
    QWidget* teamsMark_ = nullptr;
};

} // namespace nembit
