#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>

class QAudioOutput;
class QMediaPlayer;
class QTimer;

namespace nembit {

// Plays the audio of the recording the screen shows. The player is made on
// the first play after a load, so opening a recording never touches its file.
// Main thread.
class DetailPlayback : public QObject {
    Q_OBJECT
public:
    explicit DetailPlayback(QObject* parent = nullptr);
    ~DetailPlayback() override;

    // The same file only takes the new duration; another one stops and rewinds.
    void load(const std::filesystem::path& file, double duration);
    // Nothing on success, else a sentence for the user.
    std::optional<QString> play();
    void pause();
    // Clamped to 0 and, when known, to the duration.
    void seek(double seconds);
    void cycleSpeed();

    bool isPlaying() const { return isPlaying_; }
    double currentTime() const { return currentTime_; }
    float rate() const { return rate_; }
    double duration() const { return duration_; }
    QMediaPlayer* player() const { return player_; }

Q_SIGNALS:
    void changed();
    // The player gave up after it had started (an unreadable file shows only then).
    void problem(const QString& text);

private:
    void tick();
    void dropPlayer();
    void setCurrentTime(double seconds);

    std::optional<std::filesystem::path> file_;
    double duration_ = 0;
    bool isPlaying_ = false;
    double currentTime_ = 0;
    float rate_ = 1.0f;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    QTimer* timer_;
};

} // namespace nembit
