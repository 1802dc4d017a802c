/*
 * Shows the state of one speech model and runs its download off the main thread. Two optionals
 * carry the state: progress_ has a value exactly while a download runs, and problem_ holds the
 * last failure until the next download or deletion starts. refresh() derives the bar, both buttons
 * and the note from these two, the settings and the engine, so each change of state is followed by
 * a call to it. The background task does not touch the widget; it posts its progress and its
 * result to the main executor.
 */
#include "ui/settings/OnDeviceModelSection.h"

#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "app/TranscriptionQuality.h"
#include "base/Executor.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace nembit {

namespace {
// One name for the support check, the size query, the download and the deletion, so that they all
// concern the same model.
const std::string kAccurate(transcriptionQuality::accurateModelName);
} // namespace

OnDeviceModelSection::OnDeviceModelSection(OnDeviceSpeechEngine& engine, AppSettings& settings, Executor& background,
                                           QWidget* parent)
    : QWidget(parent), engine_(engine), settings_(settings), background_(background) {
    setObjectName(QStringLiteral("OnDeviceModelSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new NembitSectionLabel(QStringLiteral("On-device model"), this));
    note_ = new NembitText(QString(), NembitTypeSpec::callout, NembitTheme::inkSecondary(), this);
    note_->setWordWrap(true);
    column->addWidget(note_);
    bar_ = new QProgressBar(this);
    // Thousandths of the download: a fraction of 0.4567 puts the bar at 457.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->hide();
    column->addWidget(bar_);
    auto* row = new QHBoxLayout;
    download_ = new NembitButton(QStringLiteral("Download the accurate model"),
                                 {NembitButtonStyle::Kind::primary, true}, this);
    delete_ = new NembitButton(QStringLiteral("Delete the accurate model"),
                               {NembitButtonStyle::Kind::destructive, true}, this);
    row->addWidget(download_);
    row->addWidget(delete_);
    row->addStretch();
    column->addLayout(row);
    connect(download_, &QAbstractButton::clicked, this, &OnDeviceModelSection::startDownload);
    connect(delete_, &QAbstractButton::clicked, this, &OnDeviceModelSection::deleteModel);
    refresh();
}

QString OnDeviceModelSection::noteText() const { return note_->plainText(); }

// Without a note the label is hidden, so it leaves no gap in the column. Inside this class the
// name hides QWidget::show().
void OnDeviceModelSection::show(std::optional<QString> note, bool warning) {
    note_->setPlainText(note.value_or(QString()));
    note_->setVisible(note.has_value());
    note_->setColour(warning ? NembitTheme::ink() : NembitTheme::inkSecondary());
}

// The first case that applies decides the note: a running download, a failure, an unsupported
// device, a stored model, a download still to come, and otherwise no note.
void OnDeviceModelSection::refresh() {
    const bool supported = settings_.modelSupported(kAccurate);
    const bool stored = engine_.isModelDownloaded(kAccurate);
    const bool usingAccurate = settings_.effectiveTranscriptionQuality() == TranscriptionQuality::accurate;
    const bool busy = progress_.has_value();
    bar_->setVisible(busy);
    if (busy) bar_->setValue(int(std::lround(*progress_ * 1000)));
    download_->setEnabled(supported && !stored && !busy);
    delete_->setEnabled(stored && !busy);
    if (busy) {
        // Cut off rather than rounded, so 0.999 reads 99% and 100% appears only at the full
        // fraction.
        const double percent = std::isfinite(*progress_) ? std::trunc(*progress_ * 100) : 0;
        return show(QStringLiteral("Downloading, %1%. This happens once.").arg(qlonglong(percent)), false);
    }
    if (problem_) return show(QString::fromStdString(*problem_), true);
    const QString device = QString::fromUtf8(PlatformWording::deviceName.data(), int(PlatformWording::deviceName.size()));
    if (!supported)
        return show(QStringLiteral("This %1 cannot run the larger model, so nembit uses the fast one.").arg(device), false);
    if (stored)
        return show(QString::fromStdString(
                        OnDeviceSpeechEngine::storedModelNote(engine_.modelSizeOnDisk(kAccurate), usingAccurate)),
                    false);
    if (usingAccurate)
        return show(QStringLiteral("About 630 MB downloads the first time you record. Wi-Fi is a good idea."), true);
    show(std::nullopt, false);
}

void OnDeviceModelSection::startDownload() {
    // A second start while one is running is ignored, whatever the button's state.
    if (progress_) return;
    progress_ = 0.0;
    problem_.reset();
    refresh();
    // The section may be closed during the download. The task therefore holds a QPointer, which is
    // tested and followed only on the main thread, and a direct pointer to the engine, which must
    // outlive the task.
    QPointer<OnDeviceModelSection> self(this);
    OnDeviceSpeechEngine* engine = &engine_;
    background_.post([self, engine] {
        std::optional<std::string> failure;
        auto lastPermille = std::make_shared<int>(-1);
        try {
            // The checked download: a damaged file is removed and reported, never kept.
            engine->ensureModelDownloaded(kAccurate, [self, lastPermille](double fraction) {
                const int permille = int(fraction * 1000);
                // Lets through at most one update per thousandth: 0.4231 and 0.4238 both give 423,
                // so the second is dropped and the main thread is not flooded. The counter is
                // shared so that copies of the callback see the same value.
                if (permille == *lastPermille) return;
                *lastPermille = permille;
                Executor::main().post([self, fraction] {
                    // Ignores an update that arrives after the section has gone or after the
                    // download was marked as finished.
                    if (!self || !self->progress_) return;
                    self->progress_ = fraction;
                    self->refresh();
                });
            });
        } catch (const std::exception& e) {
            failure = e.what();
        }
        Executor::main().post([self, failure] {
            if (!self) return;
            // Reset on success and failure alike; this ends the busy state and lets refresh() show
            // the stored model or the problem.
            self->progress_.reset();
            if (failure)
                self->problem_ = "Could not download the accurate model: " + *failure +
                                 " nembit will try again next time you record.";
            self->refresh();
        });
    });
}

// Runs directly on the calling thread. A failure is kept in problem_ and shown by refresh(), which
// also asks the engine again whether the model is still stored.
void OnDeviceModelSection::deleteModel() {
    problem_.reset();
    try {
        engine_.deleteModel(kAccurate);
    } catch (const std::exception& e) {
        problem_ = std::string("Could not delete the accurate model: ") + e.what();
    }
    refresh();
}

} // namespace nembit
