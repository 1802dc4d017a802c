/*
 * Draws the recording screen and keeps it in step with a coordinator that holds the real recording
 * state. The constructor builds the widgets, subscribes to the coordinator, its two sound
 * providers, the folders and the settings, and from then on refresh() rewrites the widgets from
 * those sources, while the clock and the level have lighter paths of their own. Input goes the
 * other way: a click or a pick calls the coordinator or a provider, and the screen follows at the
 * next refresh. An optional preview stands in for the recording flag, the status, the elapsed time
 * and the level; the rest is still read live. Audio files arrive by the file dialog or by a drop,
 * and both end in the same import call.
 */
#include "ui/capture/CaptureView.h"

#include "app/AppSettings.h"
#include "capture/CaptureClockText.h"
#include "capture/CaptureScreenText.h"
#include "capture/CaptureCoordinator.h"
#include "capture/MicrophoneProvider.h"
#include "capture/SystemAudioProvider.h"
#include "library/ClientFolderStore.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "ui/capture/WaveformVisualizerView.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitRecLight.h"
#include "ui/kit/NembitRecordControl.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSpinner.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/kit/SegmentedControl.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace nembit {

namespace {

// The bytes are read as UTF-8, which is what QString::fromStdString expects, so names with accents
// come through whole.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The layout is installed on `owner`, which then owns it. The margins are zeroed because a layout
// set on a widget otherwise takes the style's default ones.
QHBoxLayout* flatRow(QWidget* owner, int spacing) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// The dashed "drop here" layer over the whole screen.
class DropOverlay : public QWidget {
public:
    // Mouse input passes through this layer, so the widgets under it stay reachable. It sits in no
    // layout: the view gives it its geometry, and shows and hides it as a drag comes and goes.
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* symbol = new QLabel(this);
        const int size = NembitPainting::symbolSize(NembitTypeSpec::title3.size);
        symbol->setPixmap(NembitSymbol::pixmap(QStringLiteral("arrow.down.doc"), NembitTheme::ink().current(), size));
        // Equal stretches left and right here, and above and below in the column, keep the symbol
        // and its sentence in the middle at whatever size the view gives.
        row->addStretch(1);
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        row->addWidget(new NembitText(QStringLiteral("Drop an audio file to transcribe and summarise"),
                                      NembitTypeSpec::title3, NembitTheme::ink(), this),
                       0, Qt::AlignVCenter);
        row->addStretch(1);
        column->addStretch(1);
        column->addLayout(row);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline is 1.5 wide and is drawn centred on its path, so the path is pulled in by
        // half of that, 0.75, on each side. Without it the outer half of the line would be clipped
        // at the widget's edge.
        const QPainterPath shape = NembitPainting::rounded(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75),
                                                           NembitPainting::panelRadius);
        QColor fill = NembitTheme::surface().current();
        // Slightly see-through, so the screen under the layer can still be made out during the
        // drag.
        fill.setAlphaF(0.92f);
        painter.fillPath(shape, fill);
        QPen pen(NembitTheme::ink().current(), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Qt counts dash lengths in pen widths, not pixels. Dividing by the 1.5 pen width gives
        // dashes of 6 and gaps of 4: 6 / 1.5 = 4 widths, and 4 × 1.5 = 6 again on screen. A change
        // of pen width has to be made in the divisors too.
        pen.setDashPattern({6 / 1.5, 4 / 1.5});
        painter.setPen(pen);
        painter.drawPath(shape);
    }
};

// Keeps the URLs that point to local files, in the order they were given, and skips the others:
// two files and a web link give two paths. Missing data, or data without URLs, gives an empty
// list, which the drag and drop handlers take as nothing to import. Only the kind of URL is tested
// here, not the file's extension.
std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

} // namespace

CaptureView::CaptureView(CaptureCoordinator& coordinator, ClientFolderStore& folders, AppSettings& settings,
                               EffectiveMode effective, std::optional<CapturePreview> preview, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), folders_(folders), settings_(settings),
      effective_(std::move(effective)), preview_(std::move(preview)) {
    setAcceptDrops(true);
    // The widgets have to exist before the first refresh and before a signal can arrive, because
    // refresh(), refreshClock() and refreshLevel() use them without a null check.
    build();
    auto later = [this] { refresh(); };
    connections_.push_back(coordinator_.changed.connect(later));
    // The elapsed time and the level have handlers of their own, so a tick of either touches one
    // widget and does not run the whole refresh with its menus, pickers and notices.
    connections_.push_back(coordinator_.elapsedChanged.connect([this] { refreshClock(); }));
    connections_.push_back(coordinator_.levelChanged.connect([this] { refreshLevel(); }));
    connections_.push_back(coordinator_.micProvider().didChange.connect(later));
    connections_.push_back(coordinator_.systemProvider().didChange.connect(later));
    connections_.push_back(folders_.foldersChanged.connect(later));
    connections_.push_back(settings_.changed.connect([this](std::string_view) { refresh(); }));
    refresh();
}

// The subscriptions go first. Their handlers capture `this` and write to child widgets, and those
// children are destroyed only later, by the QWidget base.
CaptureView::~CaptureView() { connections_.clear(); }

// The card is not owned here and has to outlive its use by this view. Null is accepted: refresh()
// then treats the card as not known to be empty of new recordings. The "Pocket card" segment does
// not depend on this call, as buildSettingsCard() decided on it from the coordinator during
// construction.
void CaptureView::setCardSource(PocketHardwareAudioProvider* card) {
    card_ = card;
    if (card_) connections_.push_back(card_->changed.connect([this] { refresh(); }));
    refresh();
}

// One filter string, as Qt wants it: a label, then the patterns in brackets separated by spaces.
// showOpenPanel() uses it; dropped files go through localFiles() and do not meet it.
QStringList CaptureView::audioFileFilters() {
    return {QStringLiteral("Audio files (*.wav *.m4a *.mp4 *.aac *.mp3 *.aif *.aiff *.aifc *.flac *.ogg *.opus *.caf)")};
}

// Called on each tick and also from refresh(), because the colour depends on the recording state
// as well: full ink while recording, the secondary ink otherwise.
void CaptureView::refreshClock() {
    const double elapsed = preview_ ? preview_->elapsed : coordinator_.elapsedSeconds();
    clock_->setPlainText(q(CaptureClockText::elapsed(elapsed)));
    clock_->setColour(recording() ? NembitTheme::ink() : NembitTheme::inkSecondary());
}

void CaptureView::refreshLevel() {
    const float level = preview_ ? preview_->level : coordinator_.currentLevel();
    // An unchanged level is not passed on, so a signal that brings no new value leaves the meter
    // alone.
    if (level_->level() != level) level_->setLevel(level);
}

// The flag to use for what is shown, since the preview wins over the coordinator. The record
// button's click asks the coordinator itself instead, because it acts on the real recording.
bool CaptureView::recording() const { return preview_ ? preview_->isRecording : coordinator_.isRecording(); }

// Runs once, from the constructor. Most widgets are made without a parent and get one when their
// layout or card takes them in. Texts left empty here, and what is visible or enabled, are filled
// in by refresh().
void CaptureView::build() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    auto* page = new QWidget;
    // Caps the line length on wide windows; the stretch after the page takes what is left, so the
    // page stays at the left. At a width of 1000 the margins leave 936, the page takes 796 and 140
    // stay empty on its right.
    page->setMaximumWidth(796);
    outer->addWidget(page, 1);
    outer->addStretch(0);
    column_ = new QVBoxLayout(page);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(20);

    // 1. Heading.
    auto* heading = new QWidget;
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(8);
    headingColumn->addWidget(new NembitText(QStringLiteral("Record a meeting"), NembitTypeSpec::title, NembitTheme::ink()));
    sentence_ = new NembitText(QString(), NembitTypeSpec::callout, NembitTheme::inkSecondary());
    sentence_->setWordWrap(true);
    headingColumn->addWidget(sentence_);
    column_->addWidget(heading);

    // 2. Permission banners.
    banners_ = new QWidget;
    auto* bannerColumn = new QVBoxLayout(banners_);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(8);
    using Kind = NembitButtonStyle::Kind;
    auto* openScreen = new NembitButton(QStringLiteral("Open Screen Recording settings"), {Kind::quiet, true});
    connect(openScreen, &QAbstractButton::clicked, this, [this] { coordinator_.openScreenRecordingSettings(); });
    screenBanner_ = new NembitNotice(
        QStringLiteral("Screen and system audio recording has to be allowed to record Zoom, Teams or Meet."),
        NembitNotice::Tone::warn, QStringLiteral("lock.shield"), openScreen);
    auto* openMic = new NembitButton(QStringLiteral("Open Microphone settings"), {Kind::quiet, true});
    connect(openMic, &QAbstractButton::clicked, this, [this] { coordinator_.openMicrophoneSettings(); });
    micBanner_ = new NembitNotice(QStringLiteral("Microphone access has to be allowed to record your voice."),
                                  NembitNotice::Tone::warn, QStringLiteral("mic.slash"), openMic);
    bannerColumn->addWidget(screenBanner_);
    bannerColumn->addWidget(micBanner_);
    column_->addWidget(banners_);

    column_->addWidget(buildSettingsCard());
    column_->addWidget(buildRecordCard());
    // Takes the spare height, so the cards keep their natural size at the top instead of being
    // spread over the window.
    column_->addStretch(1);

    // A direct child of the view and in no layout, so that it can cover the whole page. It has to
    // be made in here, during construction, because resizeEvent() uses it without a check.
    overlay_ = new DropOverlay(this);
    overlay_->hide();
}

// Builds the rows for all the modes at once. refresh() then shows the block that belongs to the
// current mode, so a change of mode hides and shows widgets and creates none.
QWidget* CaptureView::buildSettingsCard() {
    using Kind = NembitButtonStyle::Kind;
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->addWidget(new NembitSectionLabel(QStringLiteral("Record from")), 0, Qt::AlignVCenter);
    header->addStretch(1);
    refreshApps_ = new NembitButton(QStringLiteral("Refresh apps"), {Kind::quiet, true});
    refreshApps_->setSystemImage(QStringLiteral("arrow.clockwise"));
    connect(refreshApps_, &QAbstractButton::clicked, this, [this] { coordinator_.refreshSources(); });
    header->addWidget(refreshApps_, 0, Qt::AlignVCenter);
    rows->addLayout(header);

    SegmentedControl::Options modes;
    std::vector<CaptureMode> shown = {CaptureMode::systemAudio, CaptureMode::microphoneOnly};
    // Asked once, while the card is built. A card source that the coordinator gains after that
    // does not add a segment to this control.
    if (coordinator_.hasCardSource()) shown.push_back(CaptureMode::pocketCard);
    // The segment's value is the mode as an int. The handler below casts it back to CaptureMode
    // and refresh() selects by the same number, so the three places have to agree.
    for (CaptureMode mode : shown) modes.append({int(mode), q(std::string(displayLabel(mode)))});
    mode_ = new SegmentedControl(modes);
    mode_->setAccessibleName(QStringLiteral("Record from"));
    connect(mode_, &SegmentedControl::selectionChanged, this,
            [this](const QVariant& value) { coordinator_.setCaptureMode(static_cast<CaptureMode>(value.toInt())); });
    rows->addWidget(mode_);

    // The microphone block, in "Microphone only".
    micBlock_ = new QWidget;
    auto* micColumn = new QVBoxLayout(micBlock_);
    micColumn->setContentsMargins(0, 0, 0, 0);
    micColumn->setSpacing(4);
    auto* micRow = new QHBoxLayout;
    micRow->setSpacing(8);
    micRow->addWidget(new NembitText(QStringLiteral("Microphone"), NembitTypeSpec::callout, NembitTheme::ink()), 0,
                      Qt::AlignVCenter);
    micMenuButton_ = new NembitButton(QString(), {Kind::quiet, true});
    micMenu_ = new QMenu(this);
    // The menu is filled at the click, not in refresh(), so it lists the microphones known at that
    // moment and is not rebuilt while it is open. The point (0, height) puts it right under the
    // button's left edge.
    connect(micMenuButton_, &QAbstractButton::clicked, this, [this] {
        refreshMicrophoneMenu();
        micMenu_->popup(micMenuButton_->mapToGlobal(QPoint(0, micMenuButton_->height())));
    });
    micRow->addWidget(micMenuButton_, 0, Qt::AlignVCenter);
    micRow->addStretch(1);
    micColumn->addLayout(micRow);
    micLine_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    micLine_->setWordWrap(true);
    micColumn->addWidget(micLine_);
    rows->addWidget(micBlock_);

    // The source row, in "App audio".
    sourceRow_ = new QWidget;
    auto* sourceLayout = flatRow(sourceRow_, 16);
    auto* appLabel = new NembitText(QStringLiteral("App"), NembitTypeSpec::callout, NembitTheme::ink());
    sourcePicker_ = new QComboBox;
    sourcePicker_->setFont(NembitTypeModifier(NembitTypeSpec::callout).font());
    NembitAccessibility::setLabel(sourcePicker_, appLabel);
    connectSystemAudioPicker(sourcePicker_, coordinator_.systemProvider());
    includeMic_ = new QCheckBox(QStringLiteral("Include microphone"));
    includeMic_->setFont(NembitTypeModifier(NembitTypeSpec::callout).font());
    connect(includeMic_, &QCheckBox::toggled, this, [this](bool on) {
        // refresh() sets this box from the provider, and Qt emits toggled for that as well as for
        // a click. The flag tells them apart: if the provider turns the microphone on,
        // setChecked(true) fires toggled(true) during a refresh and it is not written back.
        if (!updating_) coordinator_.systemProvider().setIncludeMicrophone(on);
    });
    auto* appPair = new QHBoxLayout;
    appPair->setSpacing(8);
    appPair->addWidget(appLabel, 0, Qt::AlignVCenter);
    appPair->addWidget(sourcePicker_, 0, Qt::AlignVCenter);
    sourceLayout->addLayout(appPair);
    sourceLayout->addWidget(includeMic_, 0, Qt::AlignVCenter);
    sourceLayout->addStretch(1);
    rows->addWidget(sourceRow_);

    // The card's line, in "Pocket card".
    cardLine_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    cardLine_->setWordWrap(true);
    rows->addWidget(cardLine_);

    rows->addWidget(new NembitRule(0));

    auto* templateBlock = new QVBoxLayout;
    templateBlock->setSpacing(8);
    templateBlock->addWidget(new NembitSectionLabel(QStringLiteral("Template")));
    templateRow_ = new QHBoxLayout;
    templateRow_->setSpacing(8);
    // The stretch has to stay last in this row. refreshTemplates() inserts its buttons at 0, 1, 2
    // and so on, in front of it, which keeps them packed to the left.
    templateRow_->addStretch(1);
    templateBlock->addLayout(templateRow_);
    rows->addLayout(templateBlock);

    auto* clientRow = new QHBoxLayout;
    clientRow->setSpacing(8);
    auto* clientLabel = new NembitText(QStringLiteral("Client"), NembitTypeSpec::callout, NembitTheme::ink());
    clientRow->addWidget(clientLabel, 0, Qt::AlignVCenter);
    clientPicker_ = new QComboBox;
    clientPicker_->setFont(NembitTypeModifier(NembitTypeSpec::callout).font());
    NembitAccessibility::setLabel(clientPicker_, clientLabel);
    clientPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // QComboBox emits activated for a choice made by the user, not for setCurrentIndex(), so
    // refreshClients() can move the selection without a guard. The first entry carries an empty id
    // and clears the folder; the others carry the folder's id as text, parsed back here.
    connect(clientPicker_, &QComboBox::activated, this, [this](int index) {
        const QString id = clientPicker_->itemData(index).toString();
        coordinator_.setSelectedFolderId(id.isEmpty() ? std::nullopt : Uuid::parse(id.toStdString()));
    });
    clientRow->addWidget(clientPicker_, 0, Qt::AlignVCenter);
    clientRow->addStretch(1);
    rows->addLayout(clientRow);

    return new NembitCard(content, 20, true);
}

QWidget* CaptureView::buildRecordCard() {
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);

    // The clock, with the rec light 24 to its left while recording.
    auto* clockRow = new QHBoxLayout;
    clockRow->setSpacing(12);
    recLight_ = new NembitRecLight(12);
    QSizePolicy keep = recLight_->sizePolicy();
    // The light keeps its place while it is hidden, so the clock beside it does not jump sideways
    // when a recording starts or stops.
    keep.setRetainSizeWhenHidden(true);
    recLight_->setSizePolicy(keep);
    clock_ = new NembitText(QString(), NembitTypeSpec::clock, NembitTheme::inkSecondary());
    clock_->setSingleLine(true);
    clockRow->addStretch(1);
    clockRow->addWidget(recLight_, 0, Qt::AlignVCenter);
    clockRow->addWidget(clock_, 0, Qt::AlignVCenter);
    clockRow->addSpacing(12 + 12); // balances the light so the digits stay centred
    clockRow->addStretch(1);
    rows->addLayout(clockRow);

    level_ = new WaveformVisualizerView(28);
    rows->addWidget(level_, 0, Qt::AlignHCenter);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    spinner_ = new NembitSpinner(16, NembitTheme::inkSecondary());
    status_ = new NembitText(QString(), NembitTypeSpec::callout, NembitTheme::inkSecondary());
    status_->setSingleLine(true);
    // A live status: a screen reader hears "Not saved yet", "Saved" and the rest as they come.
    NembitAccessibility::markNotification(status_);
    statusRow->addStretch(1);
    statusRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    statusRow->addWidget(status_, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    rows->addLayout(statusRow);

    errorNotice_ = new NembitNotice(QString(), NembitNotice::Tone::warn, QStringLiteral("exclamationmark.triangle"));
    endedNotice_ = new NembitNotice(QString(), NembitNotice::Tone::warn, QStringLiteral("exclamationmark.triangle"));
    // What went wrong is said as it comes, with the status above it.
    errorNotice_->setAnnounced(true);
    endedNotice_->setAnnounced(true);
    rows->addWidget(errorNotice_);
    rows->addWidget(endedNotice_);

    auto* rule = new QVBoxLayout;
    rule->setContentsMargins(0, 4, 0, 4);
    rule->addWidget(new NembitRule(0));
    rows->addLayout(rule);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    auto* label = new QWidget;
    auto* labelRow = flatRow(label, 12);
    recordControl_ = new NembitRecordControl(false, 56);
    recordText_ = new NembitText(QStringLiteral("Start recording"), NembitTypeSpec::label, NembitTheme::ink());
    labelRow->addWidget(recordControl_, 0, Qt::AlignVCenter);
    labelRow->addWidget(recordText_, 0, Qt::AlignVCenter);
    // The round control and its words are the content of one button, so a click on either counts
    // as the same click. refresh() gives the button its spoken name, which follows the words.
    record_ = new PlainButton(label);
    // Disabled while it starts, stops, copies or asks (and the import beside it while it imports): the
    // keyboard, and a screen reader, stay on it.
    record_->setKeepsFocusWhileDisabled(true);
    connect(record_, &QAbstractButton::clicked, this, [this] {
        // Decides by the coordinator's state at the moment of the click, not by the label. The
        // same click also serves "Copy from card": startRecording() is called there too, and
        // refresh() keeps the button disabled while a copy runs.
        if (coordinator_.isRecording()) {
            coordinator_.stopRecording();
        } else {
            coordinator_.startRecording();
        }
    });
    buttons->addWidget(record_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    import_ = new NembitButton(QString::fromUtf8("Import audio file\u2026"), {NembitButtonStyle::Kind::quiet, false});
    import_->setSystemImage(QStringLiteral("square.and.arrow.down"));
    import_->setKeepsFocusWhileDisabled(true);
    connect(import_, &QAbstractButton::clicked, this, &CaptureView::showOpenPanel);
    buttons->addWidget(import_, 0, Qt::AlignVCenter);
    rows->addLayout(buttons);

    return new NembitCard(content, 24, true);
}

// Rebuilds the menu from scratch: the default entry, the microphones, then the entry that looks
// again. With two microphones that is four entries and two separators; with none, two entries and
// one separator.
void CaptureView::refreshMicrophoneMenu() {
    auto& mic = coordinator_.micProvider();
    const auto inputs = mic.inputs();
    const auto selected = mic.selectedInputID();
    // QMenu deletes the actions it owns when it is cleared, and their connections go with them, so
    // handlers do not pile up from one opening to the next.
    micMenu_->clear();
    auto add = [this](const QString& text, bool checked, std::function<void()> action) {
        QAction* item = micMenu_->addAction(text);
        // The tick is an icon, and the action itself is not checkable, so Qt does not flip a mark
        // of its own on a click. The state is kept in the action's data as well, where it can be
        // read without looking at the icon.
        if (checked) item->setIcon(NembitSymbol::icon(QStringLiteral("checkmark"), NembitTheme::ink().current()));
        item->setCheckable(false);
        item->setData(checked);
        connect(item, &QAction::triggered, this, std::move(action));
    };
    // No selected id means that the default input is in use, so the tick goes here. If an id is
    // selected but its microphone is not in the list, no entry is ticked.
    add(q(CaptureScreenText::useDefaultInputItem()), !selected, [this] { coordinator_.micProvider().useDefaultInput(); });
    if (!inputs.empty()) micMenu_->addSeparator();
    for (const auto& input : inputs) {
        // `input` is captured by value, because the list it comes from is gone by the time the
        // user picks an entry.
        add(q(input.name), selected && *selected == input.id, [this, input] { coordinator_.micProvider().selectInput(input); });
    }
    micMenu_->addSeparator();
    add(QStringLiteral("Look for microphones again"), false, [this] { coordinator_.micProvider().refreshInputs(); });
}

void CaptureView::refreshTemplates() {
    const auto choices = coordinator_.templateChoices();
    // The buttons are made anew only when the names or their order differ. An ordinary refresh
    // therefore keeps the existing ones, and with them the keyboard focus, and only updates their
    // state below.
    if (choices != templateNames_) {
        // Deleting a widget also takes it out of its layout, so the row is back to its stretch
        // alone before the new buttons go in at index 0.
        for (auto& [button, tag] : templates_) delete button;
        templates_.clear();
        templateNames_ = choices;
        int index = 0;
        for (const auto& name : choices) {
            auto* tag = new NembitTag(q(name));
            auto* button = new PlainButton(tag);
            button->setAccessibleName(q(name));
            connect(button, &QAbstractButton::clicked, this, [this, name] { coordinator_.setSelectedTemplate(name); });
            templateRow_->insertWidget(index++, button);
            templates_.emplace_back(button, tag);
        }
    }
    for (std::size_t i = 0; i < templates_.size(); ++i) {
        // templates_ and templateNames_ run in parallel: entry i of one belongs to entry i of the
        // other. They are filled together above, and a change to one needs the same change to the
        // other.
        const bool selected = templateNames_[i] == coordinator_.selectedTemplate();
        templates_[i].second->setSelected(selected);
        NembitAccessibility::setSelected(templates_[i].first, selected);
        templates_[i].first->setEnabled(!recording());
    }
}

void CaptureView::refreshClients() {
    QList<QPair<QString, QString>> entries{{QStringLiteral("Detect, or leave unfiled"), QString()}};
    for (const auto& folder : folders_.folders()) entries.append({q(folder.name), q(folder.id.toString())});
    // Compares count, name and id, and refills the picker only on a difference. A renamed folder
    // keeps the count and the id but changes the text, so it is caught. Refilling each time would
    // disturb a list the user has open.
    bool same = clientPicker_->count() == entries.size();
    for (int i = 0; same && i < entries.size(); ++i) {
        same = clientPicker_->itemText(i) == entries[i].first && clientPicker_->itemData(i).toString() == entries[i].second;
    }
    if (!same) {
        clientPicker_->clear();
        for (const auto& [name, id] : entries) clientPicker_->addItem(name, id);
    }
    const auto& selected = coordinator_.selectedFolderId();
    const int index = selected ? clientPicker_->findData(q(selected->toString())) : 0;
    // findData() gives -1 when the selected folder is not among the entries, and max(0, -1) falls
    // back to the first one, "Detect, or leave unfiled". This changes what is shown, not the
    // coordinator's selection.
    clientPicker_->setCurrentIndex(std::max(0, index));
}

void CaptureView::refresh() {
    // Held until the last line, so that changes made to the controls from here are not taken for
    // the user's. If it stayed set, clicks on "Include microphone" would be ignored.
    updating_ = true;
    const auto& c = coordinator_;
    const bool isRecording = recording();
    const std::string status = preview_ ? preview_->status : c.statusMessage();

    const auto chosen = CaptureScreenText::chosenMode(settings_.transcriptionEngine());
    // effective_ may be an empty function; the sentence then speaks of the chosen mode as it
    // stands.
    sentence_->setPlainText(q(CaptureScreenText::transcriptionSentence(effective_ ? effective_(chosen) : chosen)));

    const auto banners = CaptureScreenText::banners(c.captureMode(), c.hasScreenRecordingAccess(),
                                                    c.systemProvider().includeMicrophone(), c.microphoneStatus());
    screenBanner_->setVisible(banners.screen);
    micBanner_->setVisible(banners.microphone);
    banners_->setVisible(banners.screen || banners.microphone);

    mode_->setSelection(int(c.captureMode()));
    mode_->setEnabled(!isRecording);
    refreshApps_->setEnabled(!isRecording);
    const bool microphoneOnly = c.captureMode() == CaptureMode::microphoneOnly;
    const bool card = c.captureMode() == CaptureMode::pocketCard;
    micBlock_->setVisible(microphoneOnly);
    sourceRow_->setVisible(c.captureMode() == CaptureMode::systemAudio);
    cardLine_->setVisible(card);
    // The card's name is the user's or the card's own: plain text.
    cardLine_->setPlainText(q(CaptureScreenText::cardLine(c.cardName(), card_ && card_->holdsNothingNew())));

    auto& mic = c.micProvider();
    const auto inputs = mic.inputs();
    micMenuButton_->setText(q(CaptureScreenText::microphoneMenuLabel(inputs, mic.selectedInputID())));
    micMenuButton_->setEnabled(!isRecording && !c.isProcessing());
    // A problem with the selection comes before the line about having no microphones, and without
    // either the line is hidden. Calling show() in another mode does no harm: the line sits in
    // micBlock_, and a child of a hidden widget stays unseen.
    if (const auto problem = mic.inputSelectionProblem()) {
        micLine_->setPlainText(q(*problem));
        micLine_->setColour(NembitTheme::warn());
        micLine_->show();
    } else if (inputs.empty()) {
        micLine_->setPlainText(q(CaptureScreenText::noMicrophonesLine(mic.soundServerUnreachable())));
        micLine_->setColour(NembitTheme::inkSecondary());
        micLine_->show();
    } else {
        micLine_->hide();
    }

    showSystemAudioSources(sourcePicker_, c.systemProvider());
    sourcePicker_->setEnabled(!isRecording);
    includeMic_->setChecked(c.systemProvider().includeMicrophone());
    includeMic_->setEnabled(!isRecording);
    refreshTemplates();
    refreshClients();
    clientPicker_->setEnabled(!isRecording);

    // In card mode the recording flag stands for a copy off the card, so neither the rec light nor
    // the moving level is shown for it.
    recLight_->setVisible(isRecording && !card);
    level_->setRecording(isRecording && !card);
    refreshClock();
    refreshLevel();
    spinner_->setVisible(c.isProcessing());
    if (const QString said = q(status); said != status_->plainText()) {
        // A count going up ("Copying …: 42%") is not said at every step.
        const auto counted = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\d"))); };
        // Has to be worked out before the new text is set, as it compares with the old one. The
        // digits are removed, not replaced, so "9%" and "10%" both become "%" and count as the
        // same message even though the length changed.
        const bool counting = counted(said) == counted(status_->plainText());
        status_->setPlainText(said);
        if (!counting) NembitAccessibility::announce(status_);
    }
    status_->setColour(isRecording ? NembitTheme::ink() : NembitTheme::inkSecondary());

    // The words first: a notice is said as it comes to show.
    if (c.lastError()) errorNotice_->setText(q(*c.lastError()));
    errorNotice_->setVisible(c.lastError().has_value());
    // The note about a recording that ended early waits while another one runs, and shows again
    // afterwards if the coordinator still holds it.
    const bool showEnded = c.endedEarly().has_value() && !isRecording;
    if (showEnded) endedNotice_->setText(q(*c.endedEarly()));
    endedNotice_->setVisible(showEnded);

    recordControl_->setRecording(isRecording);
    // While processing the whole record button is disabled and dimmed by its
    // own effect; a second effect inside it would nest, which Qt cannot paint.
    // A copy off the card ends by itself and cannot be stopped half-way.
    const QString recordLabel = card ? (isRecording ? QString::fromUtf8("Copying\u2026")
                                                    : QStringLiteral("Copy from card"))
                                     : isRecording ? QStringLiteral("Stop recording")
                                                   : QStringLiteral("Start recording");
    recordText_->setPlainText(recordLabel);
    record_->setAccessibleName(recordLabel);
    const QString help = card ? QStringLiteral("Copy from card (Ctrl+R)") : QStringLiteral("Start or stop recording (Ctrl+R)");
    if (record_->toolTip() != help) {
        record_->setToolTip(help);
        // Qt says nothing of a new tooltip, which readers hold as the button's description.
        if (QAccessible::isActive()) {
            QAccessibleEvent described(record_, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
        }
    }
    // The words inside the button may have changed width, as from "Start recording" to "Copying…",
    // so the layout is told to ask for its size again.
    record_->updateGeometry();
    // Recording is not among these conditions, because the button has to stay usable to stop. The
    // import button below is blocked by it instead.
    record_->setEnabled(!c.isStartingRecording() && !c.isProcessing() && !c.consentPending() &&
                        !c.isCopyingFromCard());
    import_->setEnabled(!isRecording && !c.isProcessing());
    updating_ = false;
}

void CaptureView::showOpenPanel() {
    // One dialog at a time. open() returns at once, so the pointer is what tells that a dialog is
    // still up, and the finished handler clears it.
    if (openPanel_) return;
    openPanel_ = new QFileDialog(this, QString::fromUtf8("Import audio file\u2026"));
    openPanel_->setFileMode(QFileDialog::ExistingFiles);
    openPanel_->setNameFilters(audioFileFilters());
    // Under Qt's offscreen platform the dialog is Qt's own widget one, as there is no desktop
    // there to provide a native one.
    openPanel_->setOption(QFileDialog::DontUseNativeDialog, QGuiApplication::platformName() == "offscreen");
    openPanel_->setWindowModality(Qt::WindowModal);
    NembitKeyboard::handBackAfterChooser(openPanel_);
    connect(openPanel_, &QFileDialog::filesSelected, this, [this](const QStringList& chosen) {
        std::vector<std::filesystem::path> files;
        for (const QString& file : chosen) files.emplace_back(file.toStdString());
        if (!files.empty()) coordinator_.importAudioFiles(std::move(files), std::nullopt);
    });
    // finished comes after a choice and after a cancel alike, so both clear the pointer and allow
    // the next dialog. deleteLater() is used because the dialog is still in the middle of emitting
    // this signal.
    connect(openPanel_, &QDialog::finished, this, [this] {
        openPanel_->deleteLater();
        openPanel_ = nullptr;
    });
    openPanel_->open();
}

void CaptureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is read at each paint, so a changed theme shows with the next repaint.
    painter.fillRect(rect(), NembitTheme::paper().current());
}

void CaptureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Apps and microphones may have come or gone while the screen was hidden, so both lists are
    // looked up again each time it is shown. The providers' signals then bring the changes to the
    // widgets.
    coordinator_.refreshSources();
    coordinator_.micProvider().refreshInputs();
}

void CaptureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layer is in no layout, so it is sized by hand, 16 in from each edge: a view of 800 by
    // 600 gives a layer of 768 by 568. dragEnterEvent() uses the same inset.
    overlay_->setGeometry(rect().adjusted(16, 16, -16, -16));
}

void CaptureView::dragEnterEvent(QDragEnterEvent* event) {
    // Refusing here keeps the layer hidden for a drag that carries no local file, such as text or
    // a web link.
    if (localFiles(event->mimeData()).empty()) return event->ignore();
    event->acceptProposedAction();
    overlay_->setGeometry(rect().adjusted(16, 16, -16, -16));
    overlay_->raise();
    overlay_->show();
}

void CaptureView::dragLeaveEvent(QDragLeaveEvent* event) {
    // Qt ends an accepted drag with either a leave or a drop, so both handlers have to hide the
    // layer.
    overlay_->hide();
    QWidget::dragLeaveEvent(event);
}

void CaptureView::dropEvent(QDropEvent* event) {
    // Hidden before the files are looked at, so that the early return below cannot leave the layer
    // on screen.
    overlay_->hide();
    auto files = localFiles(event->mimeData());
    if (files.empty()) return event->ignore();
    event->acceptProposedAction();
    // Every dropped file in one call, so the coordinator imports them one
    // after another instead of ignoring those that arrive while one runs.
    coordinator_.importAudioFiles(std::move(files), std::nullopt);
}

} // namespace nembit
