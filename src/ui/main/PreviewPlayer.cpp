/*
 * Plays one recording's preview at a time, fetching the audio from the archive first when it is
 * not on disk. Each press enters through toggle, which gathers the facts, lets FeedPreview choose,
 * and then stops, plays, downloads or refuses. playingId_ marks the busy recording during a
 * download as well as during playback, while player_ exists only for playback. Listeners learn of
 * changes to either the id or the problem through changed().
 */
#include "ui/main/PreviewPlayer.h"

#include "library/RecordingStore.h"
#include "ui/kit/MediaBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <filesystem>

namespace nembit {

PreviewPlayer::PreviewPlayer(RecordingStore& store, ArchiveHolds archiveHolds, Download download,
                                   QObject* parent)
    : QObject(parent), store_(store), archiveHolds_(std::move(archiveHolds)), download_(std::move(download)) {
    MediaBackend::prepare();
    ticker_ = new QTimer(this);
    ticker_->setInterval(250);
    connect(ticker_, &QTimer::timeout, this, &PreviewPlayer::tick);
}

PreviewPlayer::~PreviewPlayer() { stop(); }

void PreviewPlayer::setProblem(std::optional<QString> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    Q_EMIT changed();
}

void PreviewPlayer::toggle(const AudioRecordingSession& recording) {
    std::error_code error;
    // The error_code form does not throw: a path that cannot be checked counts as missing. The
    // archive is asked only then.
    const bool exists = std::filesystem::is_regular_file(recording.localAudioURL, error);
    const bool inArchive = !exists && archiveHolds_ && archiveHolds_(recording);
    const auto action = FeedPreview::action(recording.id, playingId_, recording.title, exists, inArchive);
    switch (action.kind) {
    case FeedPreview::Action::Kind::stop:
        stop();
        return;
    case FeedPreview::Action::Kind::play:
        play(recording);
        return;
    case FeedPreview::Action::Kind::download:
        download(recording);
        return;
    case FeedPreview::Action::Kind::refuse:
        stop();
        setProblem(QString::fromStdString(action.sentence));
        return;
    }
}

// Also drops a pending download, whose callback then finds another playingId_. The problem text is
// left alone, so callers can stop first and set a sentence afterwards.
void PreviewPlayer::stop() {
    ticker_->stop();
    if (player_) {
        // Disconnected first, so that stopping cannot call back into this object. Deletion is
        // deferred because stop() can run inside the player's own errorOccurred signal; output_ is
        // the player's child and goes with it.
        player_->disconnect(this);
        player_->stop();
        player_->deleteLater();
        player_ = nullptr;
        output_ = nullptr;
    }
    if (!playingId_) return;
    playingId_.reset();
    Q_EMIT changed();
}

void PreviewPlayer::play(const AudioRecordingSession& recording) {
    stop();
    setProblem(std::nullopt);
    const QString title = QString::fromStdString(recording.title);
    player_ = new QMediaPlayer(this);
    output_ = new QAudioOutput(player_);
    player_->setAudioOutput(output_);
    // Opening is asynchronous: a file the player cannot read reports here.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this, title](QMediaPlayer::Error, const QString& reason) {
        stop();
        setProblem(QString::fromStdString(FeedPreview::couldNotOpen(title.toStdString(), reason.toStdString())));
    });
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(recording.localAudioURL.string())));
    // An error reported while opening has already stopped and said why.
    if (!player_) return;
    player_->play();
    if (!player_) return;
    if (player_->error() != QMediaPlayer::NoError) {
        const QString reason = player_->errorString();
        stop();
        setProblem(QString::fromStdString(FeedPreview::couldNotOpen(recording.title, reason.toStdString())));
        return;
    }
    if (player_->playbackState() != QMediaPlayer::PlayingState) {
        stop();
        setProblem(QString::fromStdString(FeedPreview::couldNotStart(recording.title)));
        return;
    }
    // Set only once playback has begun, so a failed start never marks the recording as playing.
    playingId_ = recording.id;
    ticker_->start();
    Q_EMIT changed();
}

void PreviewPlayer::download(const AudioRecordingSession& recording) {
    stop();
    setProblem(std::nullopt);
    // Set before download_ is called, since the callback compares it even if it runs at once. The
    // ticker stays off here; with no player_, a tick would clear the id.
    playingId_ = recording.id;
    Q_EMIT changed();
    if (!download_) {
        playingId_.reset();
        setProblem(QString::fromStdString(FeedPreview::downloadFailed(recording.title)));
        Q_EMIT changed();
        return;
    }
    const Uuid id = recording.id;
    const std::string title = recording.title;
    QPointer<PreviewPlayer> self(this);
    download_(recording, [self, id, title](std::optional<FeedPreview::ArchiveFailure> failure) {
        // The user stopped or moved on meanwhile: the outcome is not shown.
        if (!self || self->playingId_ != id) return;
        // Cleared before toggle, which then decides with nothing playing. The recording is read
        // again from the store because the download may have changed it; one no longer there is
        // dropped quietly.
        self->playingId_.reset();
        Q_EMIT self->changed();
        if (failure) {
            self->setProblem(QString::fromStdString(FeedPreview::archiveFailure(*failure, title)));
            return;
        }
        if (const AudioRecordingSession* fresh = self->store_.recording(id)) self->toggle(*fresh);
    });
}

// Notices the end of the audio by polling, so the id is cleared up to about 250 ms after playback
// ends.
void PreviewPlayer::tick() {
    if (!player_ || player_->playbackState() != QMediaPlayer::PlayingState) stop();
}

} // namespace nembit
