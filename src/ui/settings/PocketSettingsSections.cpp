/*
 * Builds the Pocket card's settings sections once and keeps them in step with the link, the
 * provider, the settings and sync. Button presses call straight into those services, and their
 * change signals lead to refresh(), which reads everything again and rewrites the widgets. Only
 * the nearby list is torn down and rebuilt, by refreshNearby(), because its rows vary in number.
 * The link and the settings must be given; the provider and the sync hooks are optional and are
 * checked before use.
 */
#include "ui/settings/PocketSettingsSections.h"

#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "pocket/link/PocketLink.h"
#include "pocket/transfer/FindMyWording.h"
#include "pocket/transfer/PocketForgetCheck.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "pocket/transfer/PocketSettingsWording.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitRecLight.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/pocket/PocketShownName.h"
#include "ui/settings/SettingsButtons.h"
#include "ui/settings/SettingsFields.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsSection.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace nembit {

namespace {

using settingsFields::field;
using settingsFields::q;
constexpr std::string_view device = PlatformWording::deviceName;

NembitButton* button(const QString& title, NembitButtonStyle::Kind kind, const char* name, QWidget* parent) {
    auto* b = new NembitButton(title, {kind, true}, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

NembitText* valueText(const char* name, QWidget* parent) {
    auto* t = new NembitText(QString(), NembitTypeSpec::monoLarge, NembitTheme::ink(), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setSingleLine(true);
    return t;
}

} // namespace

// The order matters: refresh() uses the widgets without null checks, so each section must be built
// before a signal is connected or the first refresh runs. The parameter has been moved from by
// then, so the body reads services_ instead.
PocketSettingsSections::PocketSettingsSections(PocketSettingsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("PocketSettingsSections"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(24);
    column_->addWidget(buildCard());
    column_->addWidget(buildOnCard());
    column_->addWidget(buildPairing());
    column_->addWidget(buildSecurity());
    connections_.push_back(services_.link->changed.connect([this] { refresh(); }));
    if (services_.provider) connections_.push_back(services_.provider->changed.connect([this] { refresh(); }));
    // The signal carries an argument that is ignored here, so a change to any setting it reports
    // refreshes all the sections.
    connections_.push_back(services_.settings->changed.connect([this](std::string_view) { refresh(); }));
    if (services_.syncChanged) connections_.push_back(services_.syncChanged->connect([this] { refresh(); }));
    refresh();
}

PocketSettingsSections::~PocketSettingsSections() = default;

bool PocketSettingsSections::connected() const { return services_.link->isConnected(); }

QWidget* PocketSettingsSections::buildCard() {
    auto* section = new SettingsSection(QStringLiteral("Pocket card"));
    auto* header = new QWidget;
    header->setMinimumHeight(52);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    auto* symbol = new QLabel(header);
    symbol->setPixmap(NembitSymbol::pixmap(QStringLiteral("creditcard"), NembitTheme::inkSecondary().current(), 20,
                                           devicePixelRatioF()));
    symbol->setFixedWidth(20);
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new NembitText(QString(), NembitTypeSpec::label, NembitTheme::ink(), header);
    title_->setObjectName(QStringLiteral("pocketTitle"));
    title_->setSingleLine(true);
    texts->addWidget(title_);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    mark_ = new NembitStatusMark(NembitTheme::outline(), header);
    recLight_ = new NembitRecLight(8, header);
    status_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), header);
    status_->setObjectName(QStringLiteral("pocketStatus"));
    status_->setSingleLine(true);
    statusRow->addWidget(mark_, 0, Qt::AlignVCenter);
    statusRow->addWidget(recLight_, 0, Qt::AlignVCenter);
    statusRow->addWidget(status_, 1);
    texts->addLayout(statusRow);
    row->addLayout(texts, 1);
    search_ = button(QStringLiteral("Search and connect"), NembitButtonStyle::Kind::primary, "pocketSearch", header);
    // These are the same three captions refresh() switches between. A caption added there belongs
    // here too.
    search_->setReservedCaptions({{QStringLiteral("Search and connect"), {}}, {QStringLiteral("Refresh connection"), {}},
                                  {QStringLiteral("Searching…"), QStringLiteral("progress")}});
    // No device is named here, so this is the general search. The Connect buttons on the nearby
    // rows pass an id instead.
    connect(search_, &QAbstractButton::clicked, this,
            [this] { services_.link->connect(std::nullopt, PocketLink::Purpose::discovery, 6); });
    row->addWidget(search_);
    section->add(header);
    section->add(new NembitRule(0));

    name_ = field(QStringLiteral("pocketName"), QStringLiteral("Pocket card"));
    styledSettingsTextField(name_, 220);
    name_->setAccessibleName(QStringLiteral("Name"));
    // textEdited fires for typing but not for setText, so refresh() can fill the field without
    // saving it back. Each edit is stored at once; there is no separate save step.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { services_.settings->setPocketDeviceNickname(text.toStdString()); });
    section->add(new SettingsRow(QStringLiteral("Name on this ") + q(device), std::nullopt, name_));
    section->add(new NembitRule(0));

    deleteAfter_ = new QCheckBox;
    deleteAfter_->setObjectName(QStringLiteral("pocketDeleteAfter"));
    deleteAfter_->setAccessibleName(QStringLiteral("Delete after transfer"));
    // toggled also fires when refresh() calls setChecked. The comparison stops that from writing
    // the setting again and setting off another round of signals.
    connect(deleteAfter_, &QCheckBox::toggled, this, [this](bool on) {
        if (services_.settings->pocketAutoDeleteAfterTransfer() != on) services_.settings->setPocketAutoDeleteAfterTransfer(on);
    });
    section->add(new SettingsRow(
        QStringLiteral("Delete after transfer"),
        QStringLiteral("Remove a recording from the card once the whole of it is on this ") + q(device) +
            QStringLiteral(". Off keeps the card's copy."),
        deleteAfter_));
    return section;
}

QWidget* PocketSettingsSections::buildOnCard() {
    auto* section = new SettingsSection(QStringLiteral("On the card"));
    battery_ = valueText("pocketBattery", section);
    section->add(new SettingsRow(QStringLiteral("Battery"), std::nullopt, battery_));
    section->add(new NembitRule(0));
    mode_ = new NembitText(QString(), NembitTypeSpec::label, NembitTheme::ink(), section);
    mode_->setObjectName(QStringLiteral("pocketMode"));
    mode_->setSingleLine(true);
    section->add(new SettingsRow(QStringLiteral("Switch mode"), QStringLiteral("Set by the switch on the card."), mode_));
    section->add(new NembitRule(0));
    firmware_ = valueText("pocketFirmware", section);
    section->add(new SettingsRow(QStringLiteral("Firmware"), std::nullopt, firmware_));

    // The rule, the row and the bar share one parent, so refresh() can hide the whole of the
    // storage part, its divider included, with a single call.
    storageBlock_ = new QWidget;
    auto* block = new QVBoxLayout(storageBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    block->addWidget(new NembitRule(0));
    storage_ = valueText("pocketStorage", storageBlock_);
    block->addWidget(new SettingsRow(QStringLiteral("Storage"), std::nullopt, storage_));
    storageBar_ = new QProgressBar(storageBlock_);
    storageBar_->setObjectName(QStringLiteral("pocketStorageBar"));
    // The bar counts in thousandths, which gives finer steps than whole percents: a used share of
    // 0.25 becomes 250.
    storageBar_->setRange(0, 1000);
    storageBar_->setTextVisible(false);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(16, 0, 16, 12);
    barRow->addWidget(storageBar_);
    block->addLayout(barRow);
    section->add(storageBlock_);
    section->add(new NembitRule(0));

    auto* buttons = new SettingsButtons;
    recording_ = button(QStringLiteral("Start recording on the card"), NembitButtonStyle::Kind::quiet, "pocketRecording", buttons);
    recording_->setRecLight(true);
    recording_->setReservedCaptions({{QStringLiteral("Start recording on the card"), {}},
                                     {QStringLiteral("Stop recording on the card"), {}}});
    connect(recording_, &QAbstractButton::clicked, this, [this] {
        if (!services_.provider) return;
        // Decided by the card's state at the press.
        if (services_.provider->isHardwareRecording()) services_.provider->stopCardRecording();
        else services_.provider->startCardRecording();
    });
    refreshFiles_ = button(QStringLiteral("Refresh files"), NembitButtonStyle::Kind::quiet, "pocketRefreshFiles", buttons);
    refreshFiles_->setSystemImage(QStringLiteral("arrow.clockwise"));
    connect(refreshFiles_, &QAbstractButton::clicked, this, [this] {
        if (services_.provider) services_.provider->refreshFiles();
    });
    buttons->add(recording_);
    buttons->add(refreshFiles_);
    section->add(buttons);
    note_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::warn(), section);
    note_->setObjectName(QStringLiteral("pocketNote"));
    note_->setWordWrap(true);
    note_->setContentsMargins(16, 0, 16, 12);
    section->add(note_);
    return section;
}

QWidget* PocketSettingsSections::buildPairing() {
    auto* section = new SettingsSection(QStringLiteral("Use on another device"));
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    copyKey_ = button(QStringLiteral("Copy key"), NembitButtonStyle::Kind::quiet, "pocketCopyKey", buttons);
    copyKey_->setReservedCaptions({{QStringLiteral("Copy key"), {}}, {QStringLiteral("Copied"), {}}});
    connect(copyKey_, &QAbstractButton::clicked, this, [this] { copyKey(); });
    auto* enter = button(QStringLiteral("Enter key…"), NembitButtonStyle::Kind::quiet, "pocketEnterKey", buttons);
    connect(enter, &QAbstractButton::clicked, this, [this] { enterKey(); });
    row->addWidget(copyKey_);
    row->addWidget(enter);
    pairing_ = new SettingsRow(QStringLiteral("Account pairing"), QString(), buttons);
    pairing_->setObjectName(QStringLiteral("pocketPairing"));
    section->add(pairing_);
    return section;
}

QWidget* PocketSettingsSections::buildSecurity() {
    auto* section = new SettingsSection(QStringLiteral("Pocket security"));
    auto* open = button(QStringLiteral("Open…"), NembitButtonStyle::Kind::quiet, "pocketOpenFindMy", section);
    // Calling an empty std::function throws, so without an opener the press does nothing.
    connect(open, &QAbstractButton::clicked, this, [this] {
        if (services_.openFindMy) services_.openFindMy();
    });
    section->add(new SettingsRow(QStringLiteral("Find my Pocket card"),
                                 QStringLiteral("Where the card was last seen, and how close it is now."), open));
    section->add(new NembitRule(0));
    disconnect_ = button(QStringLiteral("Disconnect"), NembitButtonStyle::Kind::quiet, "pocketDisconnect", section);
    // The press only tells the link. The row's wording and the button's enabled state are brought
    // up to date by refresh().
    connect(disconnect_, &QAbstractButton::clicked, this, [this] { services_.link->holdOff(); });
    disconnectRow_ = new SettingsRow(QStringLiteral("Disconnect"), QString(), disconnect_);
    disconnectRow_->setObjectName(QStringLiteral("pocketDisconnectRow"));
    section->add(disconnectRow_);
    section->add(new NembitRule(0));
    forget_ = button(QStringLiteral("Forget…"), NembitButtonStyle::Kind::destructive, "pocketForget", section);
    // Nothing is forgotten on this press; askToForget() first puts the question to the user.
    connect(forget_, &QAbstractButton::clicked, this, [this] { askToForget(); });
    forgetRow_ = new SettingsRow(q(FindMyWording::forgetTitle), QString(), forget_);
    forgetRow_->setObjectName(QStringLiteral("pocketForgetRow"));
    section->add(forgetRow_);
    return section;
}

// Recomputes every shown value from the services rather than from what changed, so it can run at
// any time and as often as needed. It runs at the end of construction, on each connected signal
// and after a key entry. Whatever it writes must not write back into the settings, or it would
// call itself again through their change signal.
void PocketSettingsSections::refresh() {
    PocketLink& link = *services_.link;
    const bool isConnected = connected();
    const auto& report = link.report();
    // Without a provider this is false, so the card is shown as not recording.
    const bool recording = services_.provider && services_.provider->isHardwareRecording();
    // The connected name is the card's own: plain, one line, cut short.
    title_->setPlainText(isConnected && report.connectedName
                             ? QStringLiteral("Connected to ") +
                                   PocketShownName::of(services_.settings->pocketCardDisplayName(report.connectedName))
                             : QStringLiteral("No card connected"));
    // The recording light and the status mark share one place in the row, and exactly one of them
    // is visible.
    recLight_->setVisible(recording);
    mark_->setVisible(!recording);
    // Being connected wins over a running search here: a connected card keeps the affirm colour
    // even while the link is busy.
    mark_->setColour(isConnected ? NembitTheme::affirm() : link.isRunning() ? NembitTheme::inkSecondary() : NembitTheme::outline());
    status_->setPlainText(isConnected && report.connectedName
                              ? QStringLiteral("Hardware ID: ") + PocketShownName::of(*report.connectedName)
                          : link.isRunning() ? QStringLiteral("Searching for a Pocket card nearby…")
                                             : QStringLiteral("Search to connect over Bluetooth."));
    // The order is the reverse of the mark's: a running link wins over a connection, so refreshing
    // a connected card reads "Searching…" until the link stops.
    search_->setText(link.isRunning() ? QStringLiteral("Searching…")
                     : isConnected    ? QStringLiteral("Refresh connection")
                                      : QStringLiteral("Search and connect"));
    // Disabled while the link runs, so a second search cannot be started from here on top of the
    // first.
    search_->setEnabled(!link.isRunning());
    search_->setBusy(link.isRunning());
    const QString nickname = QString::fromStdString(services_.settings->pocketDeviceNickname());
    // Typing stores the nickname, and the settings signal then leads back here. Setting the same
    // text again would move the cursor to the end in the middle of an edit, so the field is
    // touched only when the two differ.
    if (name_->text() != nickname) name_->setText(nickname);
    if (deleteAfter_->isChecked() != services_.settings->pocketAutoDeleteAfterTransfer())
        deleteAfter_->setChecked(services_.settings->pocketAutoDeleteAfterTransfer());

    refreshNearby();

    const auto battery = services_.provider ? services_.provider->batteryPercent() : std::nullopt;
    if (battery) {
        // The font is set in both branches because the same widget shows either a figure or words,
        // and would otherwise keep the look of the last one.
        battery_->setSpec(NembitTypeSpec::monoLarge);
        battery_->setPlainText(QString::number(*battery) + QStringLiteral("%"));
        // Exactly 20 already counts as low: 21 is drawn in plain ink and 20 in the warning colour.
        battery_->setColour(*battery > 20 ? NembitTheme::ink() : NembitTheme::warn());
    } else {
        battery_->setSpec(NembitTypeSpec::footnote);
        battery_->setPlainText(isConnected ? QStringLiteral("Reading…") : QStringLiteral("Not connected"));
        battery_->setColour(NembitTheme::inkSecondary());
    }
    const auto mode = services_.provider ? services_.provider->hardwareRecordingMode() : std::nullopt;
    // Three outcomes: no mode reads "Unknown", conversation reads "Normal", and any other mode
    // reads "Call". A further mode added to the enum would therefore show as "Call" until it is
    // handled here.
    mode_->setPlainText(!mode ? QStringLiteral("Unknown")
                        : *mode == PocketRecordingMode::conversation ? QStringLiteral("Normal")
                                                                     : QStringLiteral("Call"));
    const auto firmware = services_.provider ? services_.provider->firmware() : std::nullopt;
    firmware_->setPlainText(firmware ? QStringLiteral("v") + PocketShownName::of(*firmware) : QStringLiteral("Unknown"));
    // The wording helper can return nothing even when there is a provider. In both cases the whole
    // storage block is hidden rather than shown empty.
    const auto storage = services_.provider ? PocketSettingsWording::storage(services_.provider->storageFreeMB(),
                                                                             services_.provider->storageTotalMB())
                                            : std::nullopt;
    storageBlock_->setVisible(storage.has_value());
    if (storage) {
        storage_->setPlainText(QString::fromStdString(storage->text));
        // The text can be known without a used share. The bar is then hidden instead of standing
        // at an old value.
        storageBar_->setVisible(storage->used.has_value());
        // The share is scaled to the bar's range and cut, not rounded: 0.4567 gives 456. It has to
        // lie between 0 and 1, since QProgressBar ignores a value outside its range.
        if (storage->used) storageBar_->setValue(int(*storage->used * 1000));
    }
    recording_->setText(recording ? QStringLiteral("Stop recording on the card") : QStringLiteral("Start recording on the card"));
    // Both card buttons follow the connection alone. Their handlers check for a provider
    // themselves, so a press without one does nothing.
    recording_->setEnabled(isConnected);
    refreshFiles_->setEnabled(isConnected);
    const auto note = services_.provider ? services_.provider->hardwareRecordingNote() : std::nullopt;
    note_->setVisible(note.has_value());
    if (note) note_->setPlainText(QString::fromStdString(*note));

    // Only whether a key exists is used here; the key itself is not put on screen. It decides both
    // the pairing text and whether "Copy key" is offered.
    const bool hasKey = !services_.settings->pocketPairingKey().empty();
    pairing_->setSubtitle(QString::fromStdString(
        PocketSettingsWording::pairingWording(hasKey, services_.syncOn && services_.syncOn(), device)));
    // Hidden rather than disabled when there is nothing to copy, while "Enter key…" stays
    // available in either case.
    copyKey_->setVisible(hasKey);

    disconnectRow_->setSubtitle(
        QString::fromStdString(PocketSettingsWording::holdOffWording(link.isHeldOff(), isConnected, device)));
    disconnect_->setEnabled(isConnected);
    forgetRow_->setSubtitle(QString::fromStdString(FindMyWording::forgetStatusText(link.forgetOutcome())));
    // The reset erases the card: never while recordings are coming off it.
    const bool copying = PocketForgetCheck::copyRunning(services_.provider);
    // Forgetting needs a connected card and no copy in progress.
    forget_->setEnabled(isConnected && !copying);
    // The tooltip explains only the wait for a copy. It is cleared otherwise, so an old reason
    // does not linger once the copy has ended.
    forget_->setToolTip(copying ? q(FindMyWording::forgetWaitsForCopy) : QString());
}

// Brings the nearby section in line with the link's report. It compares four things with what was
// last drawn: the entries, whether a card is connected, its name, and whether the link is running.
// If a section exists and all four match, it returns and leaves the rows alone, so a steady stream
// of signals does not replace a button while it is being pressed.
void PocketSettingsSections::refreshNearby() {
    const PocketLink& link = *services_.link;
    const auto list = PocketSettingsWording::nearby(link.report().seen);
    const bool isConnected = connected();
    // Built again only when what the rows show changes.
    if (nearby_ && list.entries == nearbyShown_ && isConnected == nearbyConnectedShown_ &&
        link.report().connectedName == nearbyNameShown_ && link.isRunning() == nearbyRunningShown_)
        return;
    // Remembers what the rows are about to be built from. Anything new that a row displays must be
    // stored here and compared above, or the rows will go stale when it changes.
    nearbyShown_ = list.entries;
    nearbyConnectedShown_ = isConnected;
    nearbyNameShown_ = link.report().connectedName;
    nearbyRunningShown_ = link.isRunning();
    if (nearby_) {
        // deleteLater leaves the old section alive until the event loop gets to it. Clearing its
        // name keeps a lookup for "pocketNearby" from finding it, and hiding it keeps it from
        // showing beside its replacement.
        nearby_->setObjectName(QString());
        nearby_->hide();
        // Deleted later and not at once, because this can be reached from a click on a Connect
        // button inside this very section, and that button must outlive its own signal.
        nearby_->deleteLater();
        nearby_ = nullptr;
    }
    // With nothing seen there is no section at all, not even a heading. The old one has already
    // been removed above.
    if (list.entries.empty()) return;
    // Counts real builds only; neither the early return nor an empty list raises it.
    ++nearbyBuilds_;
    nearby_ = new SettingsSection(QString::fromStdString(list.title));
    nearby_->setObjectName(QStringLiteral("pocketNearby"));
    bool first = true;
    for (const auto& entry : list.entries) {
        // The divider goes before each row except the first, so none is left hanging at the end.
        if (!first) nearby_->add(new NembitRule(0));
        first = false;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("pocketNearbyRow"));
        row->setMinimumHeight(44);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 16, 0);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Any device in range chooses its name: shown as typed, as plain text.
        auto* name = new NembitText(entry.name ? PocketShownName::of(*entry.name) : QStringLiteral("(no name)"),
                                    NembitTypeSpec::callout, NembitTheme::ink(), row);
        name->setSingleLine(true);
        texts->addWidget(name);
        auto* signal = new NembitText(QString::fromStdString(PocketSettingsWording::signalLine(entry.rssi, device)),
                                      NembitTypeSpec::mono, NembitTheme::inkSecondary(), row);
        signal->setSingleLine(true);
        texts->addWidget(signal);
        line->addLayout(texts, 1);
        if (isConnected && link.report().connectedName == entry.name) {
            line->addWidget(new NembitStatusMark(NembitTheme::affirm(), row), 0, Qt::AlignVCenter);
            auto* label = new NembitText(QStringLiteral("Connected"), NembitTypeSpec::footnote, NembitTheme::affirm(), row);
            label->setObjectName(QStringLiteral("pocketNearbyConnected"));
            label->setSingleLine(true);
            line->addWidget(label, 0, Qt::AlignVCenter);
        } else {
            auto* connectButton = button(QStringLiteral("Connect"), NembitButtonStyle::Kind::quiet, "pocketNearbyConnect", row);
            // Greyed out while the link runs, which is why the running state is among the things
            // compared before a rebuild.
            connectButton->setEnabled(!link.isRunning());
            // The id is copied into the handler because the entry belongs to a local list that is
            // gone by the time of a click. It is parsed at the press, and the link is asked for
            // that one device.
            connect(connectButton, &QAbstractButton::clicked, this,
                    [this, id = entry.id] { services_.link->connect(Uuid::parse(id), PocketLink::Purpose::discovery, 4); });
            line->addWidget(connectButton, 0, Qt::AlignVCenter);
        }
        nearby_->add(row);
    }
    // Position 1 is directly below the "Pocket card" section, which holds position 0, and above
    // "On the card". The section was made without a parent; inserting it into the layout gives it
    // one.
    column_->insertWidget(1, nearby_);
}

// Puts the stored key on the clipboard, arranges for its removal and confirms on the button. With
// no key it returns before touching the clipboard, so what the user had there stays.
void PocketSettingsSections::copyKey() {
    const QString key = QString::fromStdString(services_.settings->pocketPairingKey());
    if (key.isEmpty()) return;
    // Clipboard managers keep a history: the key is marked secret for them,
    // and taken off the clipboard again after a while if it is still there.
    auto* data = new QMimeData;
    data->setText(key);
    // A hint understood by clipboard managers that follow the KDE convention; it sits beside the
    // plain text, so pasting works as usual.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The clipboard takes ownership of the data here, so it must not be deleted or used
    // afterwards.
    clipboard->setMimeData(data);
    // The timer hangs on the application and not on this widget, so the key is still removed after
    // the settings have been closed. For the same reason the handler holds its own copy of the key
    // and does not use this. With the default of 60'000 milliseconds it runs after one minute.
    QTimer::singleShot(services_.clipboardKeepMs, qApp, [key] {
        QClipboard* board = QGuiApplication::clipboard();
        // Clears only if the clipboard still holds this key, so something the user copied in the
        // meantime is kept.
        if (board->text() == key) board->clear();
    });
    copyKey_->setText(QStringLiteral("Copied"));
    // Each press resets on its own, so a quick series reads "Copied" until two seconds after its first press.
    QTimer::singleShot(2000, this, [this] { copyKey_->setText(QStringLiteral("Copy key")); });
}

// Opens a message box with a text field added to it and returns without waiting. The answer
// arrives later in the finished handler, which passes the text to saveKey() only if Save was
// pressed.
void PocketSettingsSections::enterKey() {
    // The field always opens empty, and a typed key never outlives the alert.
    auto* entry = new QMessageBox(this);
    entry->setObjectName(QStringLiteral("pocketKeyEntry"));
    entry->setWindowModality(Qt::WindowModal);
    // The box deletes itself once closed. The members that point to it and its field are
    // QPointers, so they turn null by themselves.
    entry->setAttribute(Qt::WA_DeleteOnClose);
    NembitAlert::setTexts(entry, QStringLiteral("Enter pairing key"),
                          QStringLiteral("Paste the 16-character pairing key from the device that originally paired "
                                         "your Pocket card."));
    auto* typed = new QLineEdit(entry);
    typed->setObjectName(QStringLiteral("pocketKeyField"));
    typed->setPlaceholderText(QStringLiteral("16-character key"));
    // QMessageBox arranges its parts in a grid. rowCount() is the first free row, so with rows 0
    // to 2 in use the field goes into row 3, across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(entry->layout())) grid->addWidget(typed, grid->rowCount(), 0, 1, grid->columnCount());
    QPushButton* cancel = entry->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* save = entry->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    // Escape counts as Cancel and Enter as Save.
    entry->setEscapeButton(cancel);
    entry->setDefaultButton(save);
    // The text is taken out and the field emptied whichever way the box closes. Comparing with the
    // Save button means that Cancel and Escape drop the text.
    connect(entry, &QDialog::finished, this, [this, entry, save, typed] {
        const QString text = typed->text();
        typed->clear();
        if (entry->clickedButton() == save) saveKey(text);
    });
    keyEntry_ = entry;
    keyField_ = typed;
    entry->open();
}

// Trims blanks picked up in pasting and leaves the verdict to the link, which returns whether it
// took the key. The user gets a message in both cases.
void PocketSettingsSections::saveKey(const QString& typed) {
    const bool accepted = services_.link->enterPairingKey(typed.trimmed().toStdString());
    const QString message = accepted ? QString::fromStdString(PocketSettingsWording::keySavedMessage(device))
                                     : q(PocketSettingsWording::keyRefusedMessage);
    pairingMessage_ = NembitAlert::warning(this, QStringLiteral("Pocket pairing"), message);
    pairingMessage_->setObjectName(QStringLiteral("pocketPairingMessage"));
    // Updates the pairing text and the "Copy key" button straight away instead of relying on a
    // signal from the link or the settings.
    refresh();
}

void PocketSettingsSections::askToForget() {
    // The reset is announced only when a card is connected and the link reports its key as
    // accepted. Otherwise the question is worded without it.
    const bool announcesReset = connected() && services_.link->keyAccepted();
    std::string text = FindMyWording::forgetConfirmMessage(announcesReset, device);
    if (announcesReset) {
        // Recordings that have not been copied matter only if the card is to be reset, so the note
        // is added in that case alone. An empty note adds nothing, not even the space.
        const std::string note = FindMyWording::notYetCopiedNote(PocketForgetCheck::notYetCopied(services_.provider));
        if (!note.empty()) text += " " + note;
    }
    // The handler keeps the same flag the question was worded from, so what is carried out matches
    // what the user agreed to, even if the connection changes while the question is open. It
    // captures the link rather than this widget.
    forgetQuestion_ = NembitAlert::confirmDestructive(
        this, q(FindMyWording::forgetConfirmTitle), QString::fromStdString(text), q(FindMyWording::forgetTitle),
        [link = services_.link, announcesReset] { link->forget(announcesReset); });
    forgetQuestion_->setObjectName(QStringLiteral("pocketForgetConfirmation"));
}

} // namespace nembit
