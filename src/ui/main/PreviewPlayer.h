#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"
#include "library/FeedPreview.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAudioOutput;
class QMediaPlayer;
class QTimer;

namespace nembit {

class RecordingStore;

// Plays one recording's audio at a time from the feed, fetching it from the
// archive first when it is only there. Every failure ends as one sentence in
// `problem`. Main thread.
class PreviewPlayer : public QObject {
    Q_OBJECT
public:
    using ArchiveHolds = std::function<bool(const AudioRecordingSession&)>;
    using Download = std::function<void(const AudioRecordingSession&,
                                        std::function<void(std::optional<FeedPreview::ArchiveFailure>)>)>;

    PreviewPlayer(RecordingStore& store, ArchiveHolds archiveHolds, Download download, QObject* parent = nullptr);
    ~PreviewPlayer() override;

    void toggle(const AudioRecordingSession& recording);
    // Stops whatever plays; the problem stays.
    void stop();

    const std::optional<Uuid>& playingId() const { return playingId_; }
    const std::optional<QString>& problem() const { return problem_; }
    void setProblem(std::optional<QString> problem);
    QMediaPlayer* player() const { return player_; }

Q_SIGNALS:
    void changed();

private:
    void play(const AudioRecordingSession& recording);
    void download(const AudioRecordingSession& recording);
    void tick();

    RecordingStore& store_;
    ArchiveHolds archiveHolds_;
    Download download_;
    std::optional<Uuid> playingId_;
    std::optional<QString> problem_;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    QTimer* ticker_;
};

} // namespace nembit
