/*
 * Builds the menu-bar panel once and then keeps it in step with the capture coordinator and its
 * system-audio provider. User input goes straight to those two objects, and their signals bring
 * the new state back through refresh(), so the widgets hold no recording state of their own. Clock
 * and level changes take narrower paths, which spares the whole panel a rebuild of its state on
 * each tick. The updating_ flag separates changes made by refresh() from those made by the user.
 */
#include "ui/capture/MenuBarView.h"

#include "app/AppSettings.h"
#include "capture/CaptureClockText.h"
#include "capture/ConsentReminder.h"
#include "capture/CaptureCoordinator.h"
#include "capture/SystemAudioProvider.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitRecLight.h"
#include "ui/kit/NembitRecordControl.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/kit/NembitWordmark.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The thin level bar: a sunken track with an ink fill of the level.
class LevelBar : public QWidget {
public:
    // Keeps a reference to the owner's number, not a copy, so the owner changes the value and then
    // calls update(). The number must stay alive for as long as the bar can paint.
    explicit LevelBar(const double& fraction) : fraction_(fraction) {
        setFixedHeight(4);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath track = NembitPainting::rounded(QRectF(rect()), 1);
        painter.setClipPath(track);
        painter.fillPath(track, NembitTheme::sunken().current());
        // The fill is a share of the width: in the 300-pixel panel with 16-pixel margins the bar
        // is 268 wide, so a fraction of 0.5 fills 134 pixels. The clip keeps the fill inside the
        // rounded track.
        painter.fillRect(QRectF(0, 0, width() * fraction_, height()), NembitTheme::ink().current());
    }

private:
    const double& fraction_;
};

// Builds the content first and hands it to the button, which takes it into its own row. An empty
// symbol gives a text-only button.
PlainButton* textButton(const QString& text, const NembitDynamicColour& colour, const QString& symbol = {}) {
    auto* label = new QWidget;
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (!symbol.isEmpty()) {
        auto* glyph = new QLabel;
        glyph->setPixmap(NembitSymbol::pixmap(symbol, colour.current(),
                                              NembitPainting::symbolSize(NembitTypeSpec::callout.size)));
        row->addWidget(glyph, 0, Qt::AlignVCenter);
    }
    row->addWidget(new NembitText(text, NembitTypeSpec::callout, colour), 0, Qt::AlignVCenter);
    auto* button = new PlainButton(label);
    // The text lives in a child widget, so the button itself needs a name for screen readers.
    button->setAccessibleName(text);
    return button;
}

} // namespace

MenuBarView::MenuBarView(CaptureCoordinator& coordinator, AppSettings& settings, Actions actions,
                               QWidget* parent)
    : NembitPaper(parent), coordinator_(coordinator), settings_(settings), actions_(std::move(actions)) {
    setFixedWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // 1. Header: the wordmark and the recording group.
    auto* header = new QHBoxLayout;
    header->addWidget(new NembitWordmark(20), 0, Qt::AlignVCenter);
    header->addStretch(1);
    group_ = new QWidget;
    auto* groupRow = new QHBoxLayout(group_);
    groupRow->setContentsMargins(0, 0, 0, 0);
    groupRow->setSpacing(8);
    recLight_ = new NembitRecLight(8);
    clock_ = new NembitText(QString(), NembitTypeSpec::monoLarge, NembitTheme::inkSecondary());
    clock_->setSingleLine(true);
    groupRow->addWidget(recLight_, 0, Qt::AlignVCenter);
    groupRow->addWidget(clock_, 0, Qt::AlignVCenter);
    header->addWidget(group_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    column->addWidget(new NembitRule(0));

    // 3, 4. Source and microphone switch.
    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(8);
    auto* sourceLabel = new NembitText(QStringLiteral("Source"), NembitTypeSpec::callout, NembitTheme::ink());
    sourceRow->addWidget(sourceLabel, 0, Qt::AlignVCenter);
    source_ = new QComboBox;
    source_->setFont(NembitTypeModifier(NembitTypeSpec::callout).font());
    NembitAccessibility::setLabel(source_, sourceLabel);
    connectSystemAudioPicker(source_, coordinator_.systemProvider());
    sourceRow->addWidget(source_, 1);
    column->addLayout(sourceRow);
    includeMic_ = new QCheckBox(QStringLiteral("Include microphone"));
    includeMic_->setFont(NembitTypeModifier(NembitTypeSpec::callout).font());
    // toggled also fires when refresh() sets the box from the provider. The updating_ test drops
    // that echo, so only a user's change is written back.
    connect(includeMic_, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_) coordinator_.systemProvider().setIncludeMicrophone(on);
    });
    column->addWidget(includeMic_);

    // 5, 6. Level and status.
    levelBar_ = new LevelBar(fraction_);
    column->addWidget(levelBar_);
    status_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    status_->setWordWrap(true);
    // Caps the status at two lines plus 2 pixels, so a long message cannot stretch the panel. With
    // a line spacing of 14 the limit is 30 pixels.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(status_);

    // 7. The record button.
    auto* label = new OutlinedBox(false);
    label->setMinimumHeight(NembitPainting::controlHeight);
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(8, 0, 8, 0);
    labelRow->setSpacing(12);
    recordControl_ = new NembitRecordControl(false, 28);
    recordText_ = new NembitText(QStringLiteral("Record meeting"), NembitTypeSpec::label, NembitTheme::ink());
    labelRow->addWidget(recordControl_, 0, Qt::AlignVCenter);
    labelRow->addWidget(recordText_, 0, Qt::AlignVCenter);
    labelRow->addStretch(1);
    record_ = new PlainButton(label);
    // Replaces PlainButton's fixed width, so the record button spans the panel and its whole width
    // takes clicks.
    record_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(record_, &QAbstractButton::clicked, this, &MenuBarView::recordPressed);
    column->addWidget(record_);

    // 8. Ended early.
    ended_ = new NembitNotice(QString(), NembitNotice::Tone::warn, QStringLiteral("exclamationmark.triangle"));
    column->addWidget(ended_);

    // 9. Quick dictation.
    dictation_ = textButton(QStringLiteral("Quick dictation"), NembitTheme::ink(), QStringLiteral("mic"));
    connect(dictation_, &QAbstractButton::clicked, this, [this] {
        // Each action is optional, and calling an empty std::function would throw. The window is
        // opened before the application is activated.
        if (actions_.openWindow) actions_.openWindow(QStringLiteral("dictation"));
        if (actions_.activate) actions_.activate();
    });
    auto* dictationRow = new QHBoxLayout;
    dictationRow->addWidget(dictation_);
    dictationRow->addStretch(1);
    column->addLayout(dictationRow);

    column->addWidget(new NembitRule(0));

    // 11. Footer.
    auto* footer = new QHBoxLayout;
    open_ = textButton(QStringLiteral("Open nembit"), NembitTheme::ink());
    // The callback is passed on untested because bringMainWindowForward() checks it before use.
    connect(open_, &QAbstractButton::clicked, this, [this] { bringMainWindowForward(actions_.openWindow); });
    quit_ = textButton(QStringLiteral("Quit"), NembitTheme::inkSecondary());
    connect(quit_, &QAbstractButton::clicked, this, [this] {
        if (actions_.quit) actions_.quit();
    });
    footer->addWidget(open_);
    footer->addStretch(1);
    footer->addWidget(quit_);
    column->addLayout(footer);

    auto later = [this] { refresh(); };
    // The coordinator's general signal and the provider's own one both lead to a full refresh,
    // since either can alter the picker or the switch. The frequent elapsed and level signals
    // update just their own widgets.
    connections_.push_back(coordinator_.changed.connect(later));
    connections_.push_back(coordinator_.elapsedChanged.connect([this] { refreshClock(); }));
    connections_.push_back(coordinator_.levelChanged.connect([this] { refreshLevel(); }));
    connections_.push_back(coordinator_.systemProvider().didChange.connect(later));
    // Fills the widgets for the first time; until here the clock, status and picker are empty.
    refresh();
}

MenuBarView::~MenuBarView() { connections_.clear(); }

void MenuBarView::showEvent(QShowEvent* event) {
    NembitPaper::showEvent(event);
    // Audio sources can come and go while the panel is hidden, so each showing asks for the list
    // again. A didChange from the provider then reaches the picker through refresh().
    coordinator_.systemProvider().refreshSources();
}

void MenuBarView::recordPressed() {
    // One button does both jobs, and the coordinator's live state decides which, not the text on
    // the button. Stopping returns early, so it never raises the main window.
    if (coordinator_.isRecording()) return coordinator_.stopRecording();
    // The consent sheet shows over the main window: raise it first. A copy off the card asks nothing.
    if (ConsentReminder::shouldAsk(settings_.consentReminder(), coordinator_.consentAskedThisLaunch()) &&
        coordinator_.captureMode() != CaptureMode::pocketCard) {
        bringMainWindowForward(actions_.openWindow);
    }
    coordinator_.startRecording();
}

void MenuBarView::refresh() {
    // Stays set until the last line, so signals from the widgets changed in between are not taken
    // for user input. An early return added to this method would leave the flag on and make the
    // microphone switch ignore the user.
    updating_ = true;
    const auto& c = coordinator_;
    const bool recording = c.isRecording();
    recLight_->setVisible(recording);
    // Called here as well as on elapsedChanged, because the colour and the spoken name depend on
    // the recording state, which can change without the seconds moving.
    refreshClock();

    const auto& system = c.systemProvider();
    showSystemAudioSources(source_, system);
    // The source and the microphone switch are locked during a recording and open again when it
    // ends.
    source_->setEnabled(!recording);
    includeMic_->setChecked(system.includeMicrophone());
    includeMic_->setEnabled(!recording);

    levelBar_->setVisible(recording);
    refreshLevel();
    status_->setPlainText(q(c.statusMessage()));

    recordControl_->setRecording(recording);
    recordText_->setPlainText(recording ? QStringLiteral("Stop recording") : QStringLiteral("Record meeting"));
    record_->setAccessibleName(recording ? QStringLiteral("Stop recording") : QStringLiteral("Start recording"));
    // Any one of four states disables the button: starting, processing, waiting for consent or
    // copying from the card. While the consent question is open, for example, a second press
    // cannot send another start request.
    record_->setEnabled(!c.isStartingRecording() && !c.isProcessing() && !c.consentPending() &&
                        !c.isCopyingFromCard());

    // A new recording hides the notice left by the last one. showEnded also proves that the
    // optional holds a value, which makes the dereference below valid.
    const bool showEnded = c.endedEarly().has_value() && !recording;
    ended_->setVisible(showEnded);
    if (showEnded) ended_->setText(q(*c.endedEarly()));
    updating_ = false;
}

void MenuBarView::refreshClock() {
    const bool recording = coordinator_.isRecording();
    const QString clock = q(CaptureClockText::minutesAndSeconds(coordinator_.elapsedSeconds()));
    clock_->setPlainText(clock);
    clock_->setColour(recording ? NembitTheme::ink() : NembitTheme::inkSecondary());
    // The spoken name sits on the group around the light and the clock, so the state and the time
    // are read together. When idle it leaves the time out, though the clock still shows it in the
    // secondary colour.
    group_->setAccessibleName(recording ? QStringLiteral("Recording, ") + clock : QStringLiteral("Not recording"));
}

void MenuBarView::refreshLevel() {
    const double fraction = CaptureClockText::levelFraction(coordinator_.currentLevel());
    // Level signals may repeat a value, and an equal fraction needs no repaint. The exact
    // comparison works because the stored number came from the same function.
    if (fraction == fraction_) return;
    // Stored before update(), since the bar reads this very field when it paints.
    fraction_ = fraction;
    levelBar_->update();
}

} // namespace nembit
