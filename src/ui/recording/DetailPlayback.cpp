/*
 * Plays one audio file through QMediaPlayer and tells the screen about position, speed and state
 * through changed(). load() only notes the file; play() creates the player, and a 100 ms timer
 * then copies its position into currentTime_. That field also holds the wanted position while
 * there is no player, so a seek before the first play is kept. After a player error the player is
 * dropped, and the next play() makes a new one.
 */
#include "ui/recording/DetailPlayback.h"

#include "app/PlatformWording.h"
#include "ui/recording/PlaybackSpeed.h"
#include "ui/kit/MediaBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace nembit {

DetailPlayback::DetailPlayback(QObject* parent) : QObject(parent) {
    MediaBackend::prepare();
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &DetailPlayback::tick);
}

DetailPlayback::~DetailPlayback() {
    timer_->stop();
    dropPlayer();
}

void DetailPlayback::setCurrentTime(double seconds) {
    if (currentTime_ == seconds) return;
    currentTime_ = seconds;
    Q_EMIT changed();
}

// Disconnecting first keeps signals caused by stop() from coming back into this object. The player
// is deleted later because this also runs inside its own errorOccurred handler. The output is the
// player's child and goes with it.
void DetailPlayback::dropPlayer() {
    if (!player_) return;
    player_->disconnect(this);
    player_->stop();
    player_->deleteLater();
    player_ = nullptr;
    output_ = nullptr;
}

void DetailPlayback::load(const std::filesystem::path& file, double duration) {
    if (file_ && *file_ == file) {
        duration_ = duration;
        return;
    }
    pause();
    dropPlayer();
    file_ = file;
    duration_ = duration;
    currentTime_ = 0;
    Q_EMIT changed();
}

std::optional<QString> DetailPlayback::play() {
    if (!file_) return QStringLiteral("There is no audio file to play.");
    const QString name = QString::fromStdString(file_->filename().string());
    if (!player_) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(*file_, error)) {
            isPlaying_ = false;
            return QStringLiteral("The audio file for this recording is no longer on this %1.")
                .arg(QString::fromUtf8(PlatformWording::deviceName.data(), int(PlatformWording::deviceName.size())));
        }
        player_ = new QMediaPlayer(this);
        output_ = new QAudioOutput(player_);
        player_->setAudioOutput(output_);
        // Opening is asynchronous: a file the player cannot read reports here.
        connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& reason) {
            pause();
            dropPlayer();
            Q_EMIT problem(QStringLiteral("Could not play this recording: %1").arg(reason));
        });
        // A position asked for before the file was open is applied once it is.
        connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia) return;
            // Small differences are left alone to avoid a needless jump. With currentTime_ at 12.5
            // the target is 12500 ms: a player at 0 is moved, one at 12400 is not.
            const qint64 wanted = qint64(std::llround(currentTime_ * 1000));
            if (std::llabs(player_->position() - wanted) > 150) player_->setPosition(wanted);
        });
        player_->setSource(QUrl::fromLocalFile(QString::fromStdString(file_->string())));
        // An error raised during setSource runs the handler above, which clears player_, so the
        // pointer has to be checked again before it is used.
        if (!player_) return QStringLiteral("Could not play %1.").arg(name);
        player_->setPlaybackRate(rate_);
    }
    // Play at the end starts again from the beginning.
    if (duration_ > 0 && currentTime_ >= duration_ - 0.05) currentTime_ = 0;
    player_->setPosition(qint64(std::llround(currentTime_ * 1000)));
    player_->play();
    if (!player_ || player_->playbackState() != QMediaPlayer::PlayingState) return QStringLiteral("Could not play %1.").arg(name);
    isPlaying_ = true;
    timer_->start();
    Q_EMIT changed();
    return std::nullopt;
}

void DetailPlayback::pause() {
    if (player_) player_->pause();
    timer_->stop();
    if (!isPlaying_) return;
    isPlaying_ = false;
    Q_EMIT changed();
}

void DetailPlayback::seek(double seconds) {
    // With an unknown duration the request is its own upper limit, so only 0 bounds it. With a
    // duration of 60, seek(75) gives 60 and seek(-3) gives 0.
    const double upper = duration_ > 0 ? duration_ : seconds;
    currentTime_ = std::max(0.0, std::min(seconds, upper));
    if (player_) player_->setPosition(qint64(std::llround(currentTime_ * 1000)));
    Q_EMIT changed();
}

void DetailPlayback::cycleSpeed() {
    rate_ = PlaybackSpeed::next(rate_);
    if (player_) player_->setPlaybackRate(rate_);
    Q_EMIT changed();
}

// Runs only between play() and pause(), as those start and stop the timer.
void DetailPlayback::tick() {
    if (!player_) return;
    setCurrentTime(double(player_->position()) / 1000.0);
    // The player stops by itself at the end of the file.
    if (player_->playbackState() != QMediaPlayer::PlayingState) pause();
}

} // namespace nembit
