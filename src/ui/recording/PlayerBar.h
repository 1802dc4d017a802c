#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/Toast.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "ui/kit/NembitAppearanceTracker.h"

#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

namespace nembit {

class ArchivedAudio;
class Clock;
class DetailPlayback;
class NembitButton;
class NembitSpinner;
class NembitText;
class RecordingStore;
class ScrubbableWaveformView;

// The recording screen's player: elapsed and total time, speed, 15-second
// skips, play and pause, and the key-moment mark. Audio that lies only in
// the archive is fetched first when play is pressed. It keeps no state of its
// own; it shows the playback model, the archive's fetches and the store's
// current session.
class PlayerBar : public QWidget {
    Q_OBJECT
public:
    // Minutes and seconds of the whole seconds, minutes never wrapped into hours.
    static QString clockText(double seconds);
    // The whole seconds of a duration: the fraction dropped, nothing below 0,
    // the largest count past what 64 bits hold.
    static long long wholeSeconds(double seconds);

    // `archive`: where missing audio is fetched from; none: nothing is fetched.
    PlayerBar(DetailPlayback& playback, RecordingStore& store, Clock& clock, const Uuid& recordingId,
              std::function<void(Toast)> onToast, ArchivedAudio* archive = nullptr, QWidget* parent = nullptr);

    void togglePlayback();
    void markKeyMoment();

    ScrubbableWaveformView* waveform() const { return waveform_; }
    NembitText* positionView() const { return position_; }
    NembitText* totalView() const { return total_; }
    NembitButton* speedButton() const { return speed_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* playButton() const { return play_; }
    QToolButton* forwardButton() const { return forward_; }
    QToolButton* keyMomentButton() const { return keyMoment_; }
    // Shown while the audio is missing here and the archive can give it back.
    NembitText* archiveNote() const { return archiveNote_; }
    // Turns on the play button while the audio is fetched.
    NembitSpinner* fetchSpinner() const { return fetching_; }

    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Draws the faces that hold the theme's colours in pixmaps and style sheets.
    void paintFaces();
    bool inArchive() const;
    bool isFetching() const;
    void fetchThenPlay();

    DetailPlayback& playback_;
    RecordingStore& store_;
    Clock& clock_;
    Uuid recordingId_;
    std::function<void(Toast)> onToast_;
    ArchivedAudio* archive_;
    Connection archiveChanged_;
    ScrubbableWaveformView* waveform_;
    NembitText* position_;
    NembitText* total_;
    NembitButton* speed_;
    QToolButton* back_;
    QToolButton* play_;
    QToolButton* forward_;
    QToolButton* keyMoment_;
    NembitSpinner* fetching_;
    NembitText* archiveNote_;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
