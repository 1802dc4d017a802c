/*
 * Builds the recording screen's player and keeps its controls in step with three sources: the
 * playback model, the recording store and an optional archive of audio. A press goes to the
 * playback model or the store, not to the widgets; the model's and the archive's change signals
 * lead back to refresh, which reads everything again. Playing archived audio takes a detour: it is
 * fetched, loaded into the model and then played, with the spinner standing in for the play glyph.
 * The pixmaps and style sheet hold fixed colours, so a change of appearance has to draw them
 * again.
 */
#include "ui/recording/PlayerBar.h"

#include "base/Clock.h"
#include "library/AudioRecordingSession.h"
#include "library/FeedPreview.h"
#include "library/RecordingStore.h"
#include "sync/account/ArchivedAudio.h"
#include "sync/account/SyncWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitSpinner.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/recording/PlaybackSpeed.h"
#include "ui/recording/ScrubbableWaveformView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <limits>

namespace nembit {

namespace {

const NembitTypeSpec kMonoFootnote{NembitFace::mono, 13, 400, 1.3, 0, NembitTextStyle::footnote};

QToolButton* iconButton(const QString& name, const QString& help, int size, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(size, size);
    // Leaves six pixels between icon and edge on each side: a 36-pixel button gets a 24-pixel
    // icon, a 44-pixel one 32.
    button->setIconSize(QSize(size - 12, size - 12));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The skip and bookmark faces are drawn here: the kit's symbol set has none of them.
QIcon skipIcon(bool forward, const QColor& colour) {
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Forward
    // starts at 60 degrees and runs 300 anticlockwise, leaving the gap between 0 and 60; back
    // starts at 120 and runs clockwise, so its gap lies between 120 and 180.
    const QRectF ring(6, 6, 36, 36);
    // An open ring with its arrow head at the top, turning the way of the skip.
    p.drawArc(ring, forward ? 60 * 16 : 120 * 16, forward ? 300 * 16 : -300 * 16);
    const QPointF tip(24, 6);
    // Mirrors the arrow head. Forward, the strokes end at (18, 1) and (18, 11), left of the tip,
    // so it points right; back, they end at x = 30 and it points left.
    const double way = forward ? 1 : -1;
    p.drawLine(tip, tip + QPointF(-6 * way, -5));
    p.drawLine(tip, tip + QPointF(-6 * way, 5));
    QFont font = p.font();
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.drawText(ring, Qt::AlignCenter, QStringLiteral("15"));
    return QIcon(pixmap);
}

// The sentence a failed fetch of archived audio shows.
std::string fetchFailure(const std::exception_ptr& failure, const std::string& title) {
    // An exception_ptr shows its type only when rethrown. The pointer must not be null, which the
    // caller checks first. Other exceptions, and a kind the switch does not list, fall through to
    // the general sentence at the end.
    try {
        std::rethrow_exception(failure);
    } catch (const ArchivedAudioError& e) {
        switch (e.which()) {
        case ArchivedAudioFailure::needsKey:
            return SyncWording::playNeedsSync();
        case ArchivedAudioFailure::unreadable:
            return SyncWording::audioUndecryptable();
        case ArchivedAudioFailure::noLongerBackedUp:
            // Trying again cannot help here, so the sentence says where the audio still is.
            return FeedPreview::archiveFailure(FeedPreview::ArchiveFailure::noLongerBackedUp, title);
        }
    } catch (...) {
    }
    return std::string(SyncWording::archiveDownloadFailed);
}

QIcon bookmarkIcon(const QColor& colour) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Five points outline the ribbon, with its notch at (20, 26). Closing the path draws the last
    // slanted edge, back to (11, 34).
    QPainterPath path;
    path.moveTo(11, 34);
    path.lineTo(11, 6);
    path.lineTo(29, 6);
    path.lineTo(29, 34);
    path.lineTo(20, 26);
    path.closeSubpath();
    p.drawPath(path);
    return QIcon(pixmap);
}

} // namespace

// NaN, zero and negative values fail the first test and end as 0. The bound of 9.2e18 lies just
// under the 64-bit limit, because converting a larger double to an integer is undefined behaviour.
long long PlayerBar::wholeSeconds(double seconds) {
    // Beyond what 64 bits hold there is no whole number of seconds; the largest count stands in.
    if (std::isfinite(seconds) && seconds > 0)
        return seconds >= 9.2e18 ? std::numeric_limits<long long>::max() : static_cast<long long>(seconds);
    if (std::isinf(seconds) && seconds > 0) return std::numeric_limits<long long>::max();
    return 0;
}

// 3725.9 seconds become 3725 whole ones and read "62:05". Two digits are a minimum width, not a
// limit; even the largest count gives 18 digits of minutes, which the buffer holds.
QString PlayerBar::clockText(double seconds) {
    const long long whole = wholeSeconds(seconds);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", whole / 60, whole % 60);
    return QString::fromLatin1(buffer);
}

// The children are made first, the signals connected next, and the first drawing comes last, since
// refresh and paintFaces use the child widgets without testing for null.
PlayerBar::PlayerBar(DetailPlayback& playback, RecordingStore& store, Clock& clock, const Uuid& recordingId,
                     std::function<void(Toast)> onToast, ArchivedAudio* archive, QWidget* parent)
    : QWidget(parent), playback_(playback), store_(store), clock_(clock), recordingId_(recordingId),
      onToast_(std::move(onToast)), archive_(archive) {
    auto* column = new QVBoxLayout(this);
    // The card around the bar gives it its padding.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Starts empty; refresh supplies samples, duration and position. Scrubbing only asks the model
    // to seek.
    waveform_ = new ScrubbableWaveformView({}, 0, 0, [this](double t) { playback_.seek(t); }, this);
    column->addWidget(waveform_);

    auto* times = new QHBoxLayout;
    position_ = new NembitText(QString(), kMonoFootnote, NembitTheme::inkSecondary(), this);
    position_->setObjectName(QStringLiteral("position"));
    total_ = new NembitText(QString(), kMonoFootnote, NembitTheme::inkSecondary(), this);
    total_->setObjectName(QStringLiteral("total"));
    times->addWidget(position_);
    times->addStretch(1);
    times->addWidget(total_);
    column->addLayout(times);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(0);
    speed_ = new NembitButton(QString(), {NembitButtonStyle::Kind::quiet, true}, this);
    speed_->setObjectName(QStringLiteral("speed"));
    speed_->setToolTip(QStringLiteral("Playback speed"));
    speed_->setFixedWidth(72);
    connect(speed_, &QAbstractButton::clicked, this, [this] { playback_.cycleSpeed(); });
    controls->addWidget(speed_, 0, Qt::AlignLeft);
    controls->addStretch(1);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(16);
    back_ = iconButton(QStringLiteral("Back 15 seconds"), QStringLiteral("Back 15 seconds"), 36, this);
    // The target is passed on unclamped: four seconds in, seek receives -11.
    connect(back_, &QToolButton::clicked, this, [this] { playback_.seek(playback_.currentTime() - 15); });
    play_ = iconButton(QStringLiteral("play"), QStringLiteral("Play"), 44, this);
    // The helper set "Play" as the tooltip. refresh switches only the accessible name between Play
    // and Pause, so a tooltip left here would still say "Play" during playback.
    play_->setToolTip(QString());
    connect(play_, &QToolButton::clicked, this, &PlayerBar::togglePlayback);
    // The spinner takes the glyph's place on the dark square while the audio is fetched.
    auto* face = new QHBoxLayout(play_);
    face->setContentsMargins(0, 0, 0, 0);
    fetching_ = new NembitSpinner(16, NembitTheme::paper(), play_);
    fetching_->setObjectName(QStringLiteral("fetchingAudio"));
    // A press on the spinner reaches the play button under it, where togglePlayback decides what a
    // press during a fetch means.
    fetching_->setAttribute(Qt::WA_TransparentForMouseEvents);
    fetching_->hide();
    face->addWidget(fetching_, 0, Qt::AlignCenter);
    forward_ = iconButton(QStringLiteral("Forward 15 seconds"), QStringLiteral("Forward 15 seconds"), 36, this);
    connect(forward_, &QToolButton::clicked, this, [this] { playback_.seek(playback_.currentTime() + 15); });
    transport->addWidget(back_);
    transport->addWidget(play_);
    transport->addWidget(forward_);
    controls->addLayout(transport);
    controls->addStretch(1);

    keyMoment_ = iconButton(QStringLiteral("keyMoment"), QStringLiteral("Mark this moment as a key moment"), 32, this);
    keyMoment_->setAccessibleName(QStringLiteral("Highlight key moment"));
    connect(keyMoment_, &QToolButton::clicked, this, &PlayerBar::markKeyMoment);
    auto* keySlot = new QWidget(this);
    // As wide as the speed button at the other end. With equal stretches between them, that keeps
    // the transport buttons centred in the row.
    keySlot->setFixedWidth(72);
    auto* keyLayout = new QHBoxLayout(keySlot);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->addStretch(1);
    keyLayout->addWidget(keyMoment_);
    controls->addWidget(keySlot);
    column->addLayout(controls);

    archiveNote_ = new NembitText(QString::fromUtf8(SyncWording::archivedAudioNote.data(),
                                                    int(SyncWording::archivedAudioNote.size())),
                                  NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
    archiveNote_->setObjectName(QStringLiteral("archiveNote"));
    archiveNote_->hide();
    column->addWidget(archiveNote_);

    connect(&playback_, &DetailPlayback::changed, this, &PlayerBar::refresh);
    if (archive_) archiveChanged_ = archive_->changed.connect([this] { refresh(); });
    paintFaces();
    refresh();
}

// Runs at construction and again after an appearance change. The play glyph is not drawn here,
// because it also depends on the playing and fetching state; refresh draws it.
void PlayerBar::paintFaces() {
    back_->setIcon(skipIcon(false, NembitTheme::ink().current()));
    forward_->setIcon(skipIcon(true, NembitTheme::ink().current()));
    keyMoment_->setIcon(bookmarkIcon(NembitTheme::inkSecondary().current()));
    play_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 3px; }")
                             .arg(NembitTheme::ink().current().name()));
}

void PlayerBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Other change events stop here. After an appearance change refresh must follow paintFaces, as
    // it redraws the play glyph in the new colour.
    if (!appearance_.changed(event)) return;
    paintFaces();
    refresh();
}

// May be called at any time after construction, since it derives everything afresh. When the
// recording is gone from the store, the waveform keeps its last samples and the total reads
// "00:00".
void PlayerBar::refresh() {
    position_->setPlainText(clockText(playback_.currentTime()));
    const AudioRecordingSession* session = store_.recording(recordingId_);
    if (session) {
        waveform_->setSamples(session->waveformSamples.value_or(std::vector<float>{}));
        waveform_->setDuration(session->duration);
    }
    waveform_->setCurrentTime(playback_.currentTime());
    total_->setPlainText(clockText(session ? session->duration : 0));
    const QString label = QString::fromStdString(PlaybackSpeed::label(playback_.rate()));
    speed_->setText(label);
    speed_->setAccessibleName(QStringLiteral("Playback speed ") + label);
    const bool playing = playback_.isPlaying();
    play_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    const bool fetching = isFetching();
    fetching_->setVisible(fetching);
    // An empty icon during a fetch leaves the button's face to the spinner alone.
    play_->setIcon(fetching ? QIcon()
                            : NembitSymbol::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                                 NembitTheme::paper().current(), 24));
    archiveNote_->setVisible(inArchive());
}

bool PlayerBar::inArchive() const {
    const AudioRecordingSession* session = store_.recording(recordingId_);
    return archive_ && session && archive_->isAvailable(*session);
}

bool PlayerBar::isFetching() const { return archive_ && archive_->downloading().contains(recordingId_); }

// The order decides what a press means: playback under way is paused before the archive is
// considered, and the model is asked to play directly only when the archive does not have to
// supply the audio. play returns a sentence when it fails and nothing when it starts.
void PlayerBar::togglePlayback() {
    if (playback_.isPlaying()) {
        playback_.pause();
        return;
    }
    if (inArchive()) {
        // A second press while the audio is on its way waits for the same fetch.
        if (!isFetching()) fetchThenPlay();
        return;
    }
    if (const std::optional<QString> problem = playback_.play(); problem && onToast_)
        onToast_(Toast{problem->toStdString(), Toast::Kind::failure});
}

void PlayerBar::fetchThenPlay() {
    // The recording must be in the store; togglePlayback calls this only after inArchive has found
    // it. The copy lets the callback use the title even if the recording is deleted during the
    // fetch.
    const AudioRecordingSession session = *store_.recording(recordingId_);
    QPointer<PlayerBar> self(this);
    archive_->open(session, [self, title = session.title](std::exception_ptr failure) {
        // The screen closed meanwhile: the audio is in place, and nothing is shown.
        if (!self) return;
        if (failure) {
            if (self->onToast_) self->onToast_(Toast{fetchFailure(failure, title), Toast::Kind::failure});
            return;
        }
        // A finished fetch acts like a press of play, so playback that is already running is
        // paused.
        if (self->playback_.isPlaying()) {
            self->playback_.pause();
            return;
        }
        // The player takes the fetched file now rather than waiting for the screen's next load.
        if (const AudioRecordingSession* fresh = self->store_.recording(self->recordingId_))
            self->playback_.load(fresh->localAudioURL, fresh->duration);
        if (const std::optional<QString> problem = self->playback_.play(); problem && self->onToast_)
            self->onToast_(Toast{problem->toStdString(), Toast::Kind::failure});
    });
    // Draws the fetching state now instead of waiting for the archive's next signal.
    refresh();
}

// The position is read once, so the saved moment, its note and the toast agree even while playback
// moves on.
void PlayerBar::markKeyMoment() {
    const double t = playback_.currentTime();
    const QString clock = clockText(t);
    if (const AudioRecordingSession* current = store_.recording(recordingId_)) {
        AudioRecordingSession copy = *current;
        std::vector<HighlightMoment> moments = copy.highlights.value_or(std::vector<HighlightMoment>{});
        // At 75.4 seconds the moment keeps 75.4, while its note says "Highlighted at 01:15". Marks
        // are not merged: a second one at the same place gets its own id.
        moments.push_back(HighlightMoment{Uuid::random(), t, "Highlighted at " + clock.toStdString(), clock_.now(),
                                          std::nullopt});
        copy.highlights = std::move(moments);
        store_.update(copy);
    }
    if (onToast_) onToast_(Toast{"Marked " + clock.toStdString() + " as a key moment.", Toast::Kind::success});
}

} // namespace nembit
