/*
 * Builds the find-my-card window once and then keeps it current through refresh(). The builders
 * create the widgets, mostly with empty texts, and refresh() fills them from the link, tracker,
 * provider and settings whenever one of those signals a change. User actions go the other way:
 * they call the link or the settings, and the result comes back through the same signals.
 * Proximity polling runs from show to hide, with polling_ pairing each start with one stop. The
 * services are borrowed pointers that the view does not delete, and only the link and the settings
 * are indispensable.
 */
#include "ui/pocket/FindMyView.h"

#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "base/Clock.h"
#include "platform/accessibility/DesktopMotion.h"
#include "pocket/link/PocketLink.h"
#include "pocket/transfer/FindMyWording.h"
#include "pocket/transfer/PocketForgetCheck.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "pocket/transfer/PocketLocationTracker.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitPlainText.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/pocket/FindMyCoordinatePanel.h"
#include "ui/pocket/FindMyRadar.h"
#include "ui/pocket/PocketCardTile.h"
#include "ui/pocket/PocketShownName.h"
#include "wiring/ProductionPocketTransfer.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace nembit {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The limit is inclusive: 20 gives the warning colour, 21 gives the colour the caller passed as
// above.
const NembitDynamicColour& batteryColour(int percent, const NembitDynamicColour& above) {
    return percent <= 20 ? NembitTheme::warn() : above;
}

// Immediate and near share the affirming colour; the default also takes unknown, which refresh()
// passes when there is no tracker.
const NembitDynamicColour& levelColour(ProximityLevel level) {
    switch (level) {
    case ProximityLevel::immediate:
    case ProximityLevel::near: return NembitTheme::affirm();
    case ProximityLevel::approximate: return NembitTheme::ink();
    default: return NembitTheme::inkSecondary();
    }
}

// The layout has no parent yet, so the caller must add it to another layout, which then takes
// ownership. The margins are zeroed because Qt would otherwise use the style's own.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Passing the owner to the constructor installs the layout on that widget at once, so the owner
// must not have a layout already. One margin value serves all four sides.
QVBoxLayout* column(QWidget* owner, int spacing, int margin = 0) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// Leaves reduceMotion and openURL empty on purpose: the constructor fills in the first, and
// FindMyView::openURL() falls back to the desktop's handler for the second.
FindMyServices FindMyServices::production() {
    FindMyServices s;
    s.link = &PocketLink::shared();
    s.tracker = productionPocketLocationTracker();
    s.provider = PocketHardwareAudioProvider::shared();
    s.settings = &AppSettings::shared();
    s.clock = &Clock::system();
    return s;
}

FindMyView::FindMyView(FindMyServices services, QWidget* parent) : NembitPaper(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("FindMyView"));
    // Only the clock and the motion query get a default here. A missing tracker or provider stays
    // null, and each use tests for it.
    if (!services_.clock) services_.clock = &Clock::system();
    if (!services_.reduceMotion) services_.reduceMotion = &DesktopMotion::reduceMotion;
    setFixedSize(720, 640);
    auto* outer = column(this, 0);
    // Without a link or settings only a note is shown and nothing is subscribed, so refresh() does
    // not run. The builders are skipped too, which leaves forget_ null; showEvent() reads that as
    // the sign not to start polling.
    if (!services_.link || !services_.settings) {
        auto* none = new NembitText(QStringLiteral("The Pocket card is not available in this build."),
                                    NembitTypeSpec::callout, NembitTheme::inkSecondary(), this);
        outer->setContentsMargins(24, 24, 24, 24);
        outer->addWidget(none, 0, Qt::AlignTop);
        return;
    }
    // Built without a parent and handed to the scroll area at the end. The builders below create
    // the widgets that refresh() writes to without null checks, so they must all have run before
    // the first refresh().
    auto* content = new QWidget;
    auto* layout = column(content, 20, 24);
    layout->addWidget(buildHeader());
    auto* trust = new NembitNotice(qs(FindMyWording::keyExplanation), NembitNotice::Tone::affirm,
                                   QStringLiteral("lock.shield"), nullptr, content);
    trust->textView()->setWordWrap(true);
    layout->addWidget(trust);
    auto* places = row(20);
    places->setAlignment(Qt::AlignTop);
    places->addWidget(buildLocation(), 1, Qt::AlignTop);
    places->addWidget(buildProximity(), 0, Qt::AlignTop);
    layout->addLayout(places);
    layout->addWidget(buildContact());
    layout->addWidget(buildForget());
    layout->addStretch(1);
    outer->addWidget(paperScrollArea(content, this));

    // Whatever signal fires, everything is read again, so no handler needs to know what changed.
    // The connections are kept in connections_ for as long as the view lives.
    auto follow = [this](Signal<>& signal) { connections_.push_back(signal.connect([this] { refresh(); })); };
    follow(services_.link->changed);
    if (services_.tracker) follow(services_.tracker->changed);
    if (services_.provider) follow(services_.provider->changed);
    // The settings signal carries an argument, which is ignored because refresh() reads the name
    // and the contact afresh anyway.
    connections_.push_back(services_.settings->changed.connect([this](std::string_view) { refresh(); }));
    // The signals report only later changes, so the first state has to be fetched here.
    refresh();
}

// Covers a view destroyed while still on screen. When the base destructor runs, this class's
// hideEvent() can no longer be reached, so the polling begun in showEvent() is ended here.
FindMyView::~FindMyView() {
    if (polling_ && services_.link) services_.link->stopProximityPolling();
}

// Creates the tile, name and status line without their values; refresh() supplies the texts and
// colours. The object names on the labels give outside code a way to find them.
QWidget* FindMyView::buildHeader() {
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    tile_ = new PocketCardTile(40, PocketCardTile::Look::sunken, header);
    layout->addWidget(tile_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = new NembitText(QString(), NembitTypeSpec::title2, NembitTheme::ink(), header);
    name_->setObjectName(QStringLiteral("findMyName"));
    name_->setSingleLine(true);
    texts->addWidget(name_);
    auto* status = row(8);
    mark_ = new NembitStatusMark(NembitTheme::outline(), header);
    state_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), header);
    state_->setObjectName(QStringLiteral("findMyState"));
    // The dot is a label of its own so that refresh() can hide it together with the battery
    // figure, leaving no stray separator after the state.
    batteryDot_ = new NembitText(QStringLiteral("·"), NembitTypeSpec::footnote, NembitTheme::inkTertiary(), header);
    battery_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), header);
    battery_->setObjectName(QStringLiteral("findMyBattery"));
    status->addWidget(mark_, 0, Qt::AlignVCenter);
    status->addWidget(state_);
    status->addWidget(batteryDot_);
    status->addWidget(battery_);
    status->addStretch(1);
    texts->addLayout(status);
    layout->addLayout(texts, 1);
    return header;
}

// Builds two alternatives in one column, the map card and the empty card. Both exist for the life
// of the view, and refreshLocation() shows one and hides the other.
QWidget* FindMyView::buildLocation() {
    auto* box = new QWidget;
    auto* layout = column(box, 8);
    auto* head = row(0);
    head->addWidget(new NembitSectionLabel(QStringLiteral("Last known location"), box));
    head->addStretch(1);
    age_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkTertiary(), box);
    age_->setObjectName(QStringLiteral("findMyAge"));
    head->addWidget(age_);
    layout->addLayout(head);

    mapCard_ = new QWidget(box);
    mapCard_->setObjectName(QStringLiteral("findMyMapCard"));
    auto* mapColumn = column(mapCard_, 0);
    map_ = new FindMyCoordinatePanel(mapCard_);
    mapColumn->addWidget(map_);
    auto* footer = new QWidget(mapCard_);
    // A plain QWidget leaves its background to its parent unless this is set; with it the footer
    // is filled with the Window colour chosen below.
    footer->setAutoFillBackground(true);
    QPalette palette = footer->palette();
    palette.setColor(QPalette::Window, NembitTheme::surface().current());
    footer->setPalette(palette);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 12, 12, 12);
    footerRow->setSpacing(8);
    auto* where = new QVBoxLayout;
    where->setSpacing(2);
    address_ = new NembitText(QString(), NembitTypeSpec::label, NembitTheme::ink(), footer);
    address_->setObjectName(QStringLiteral("findMyAddress"));
    address_->setSingleLine(true);
    coordinates_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), footer);
    coordinates_->setObjectName(QStringLiteral("findMyCoordinates"));
    where->addWidget(address_);
    where->addWidget(coordinates_);
    footerRow->addLayout(where, 1);
    auto* directions = new NembitButton(QStringLiteral("Directions"), {NembitButtonStyle::Kind::primary, true}, footer);
    directions->setObjectName(QStringLiteral("findMyDirections"));
    directions->setSystemImage(QStringLiteral("arrow.triangle.turn.up.right.diamond"));
    connect(directions, &QAbstractButton::clicked, this, [this] { openDirections(); });
    footerRow->addWidget(directions);
    mapColumn->addWidget(footer);
    layout->addWidget(mapCard_);

    auto* empty = new QWidget;
    auto* emptyColumn = column(empty, 8, 24);
    emptyColumn->setAlignment(Qt::AlignCenter);
    auto* symbol = new QLabel(empty);
    // Rendered at this widget's device pixel ratio so that the symbol stays sharp on a scaled
    // display.
    symbol->setPixmap(NembitSymbol::pixmap(QStringLiteral("location.slash"), NembitTheme::inkTertiary().current(), 34,
                                           devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(symbol);
    auto* title = new NembitText(qs(FindMyWording::noLocationTitle), NembitTypeSpec::title3, NembitTheme::ink(), empty);
    title->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(title);
    auto* hint = new NembitText(qs(FindMyWording::noLocationHint), NembitTypeSpec::callout, NembitTheme::inkSecondary(), empty);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    emptyColumn->addWidget(hint);
    empty->setMinimumHeight(240);
    emptyCard_ = new NembitCard(empty, 0, true, box);
    emptyCard_->setObjectName(QStringLiteral("findMyEmpty"));
    layout->addWidget(emptyCard_);
    return box;
}

// Builds the signal reading, the radar, the level and its hint, and the search button. The radar
// runs its own animation and takes no reading; only the texts around it follow the link and the
// tracker.
QWidget* FindMyView::buildProximity() {
    auto* inner = new QWidget;
    auto* layout = column(inner, 12);
    auto* head = row(0);
    head->addWidget(new NembitSectionLabel(QStringLiteral("Live proximity"), inner));
    head->addStretch(1);
    rssi_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::ink(), inner);
    rssi_->setObjectName(QStringLiteral("findMyRSSI"));
    head->addWidget(rssi_);
    layout->addLayout(head);
    // The motion setting is asked for once, here, and the radar keeps the answer. The constructor
    // has made sure that the function is set.
    radar_ = new FindMyRadar(services_.reduceMotion(), inner);
    layout->addWidget(radar_);
    level_ = new NembitText(QString(), NembitTypeSpec::label, NembitTheme::inkSecondary(), inner);
    level_->setObjectName(QStringLiteral("findMyLevel"));
    level_->setAlignment(Qt::AlignCenter);
    layout->addWidget(level_);
    hint_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), inner);
    hint_->setObjectName(QStringLiteral("findMyHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);
    search_ = new NembitButton(QStringLiteral("Search nearby"), {NembitButtonStyle::Kind::quiet, false}, inner);
    search_->setObjectName(QStringLiteral("findMySearch"));
    search_->setSystemImage(QStringLiteral("arrow.clockwise"));
    // These are the two captions refresh() switches between while a search runs, so a change of
    // wording has to be made in both places.
    search_->setReservedCaptions({{QStringLiteral("Search nearby"), QStringLiteral("arrow.clockwise")},
                                  {QStringLiteral("Searching…"), QStringLiteral("arrow.clockwise")}});
    connect(search_, &QAbstractButton::clicked, this, [this] { services_.link->refreshConnection(6); });
    layout->addWidget(search_);
    auto* card = new NembitCard(inner, 16, true);
    card->setFixedWidth(240);
    return card;
}

// Builds the contact field and the two ways to pass the message on. The field writes straight to
// the settings, and message() reads it back from there, so sharing needs no separate save.
QWidget* FindMyView::buildContact() {
    auto* inner = new QWidget;
    auto* layout = column(inner, 12);
    layout->addWidget(new NembitSectionLabel(QStringLiteral("Lost and found contact"), inner));
    auto* hint = new NembitText(qs(FindMyWording::contactHint), NembitTypeSpec::callout, NembitTheme::inkSecondary(), inner);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    contact_ = new QLineEdit(inner);
    contact_->setObjectName(QStringLiteral("findMyContact"));
    contact_->setAccessibleName(QStringLiteral("Contact"));
    contact_->setPlaceholderText(QStringLiteral("Your name, phone or email"));
    contact_->setText(QString::fromStdString(services_.settings->lostContactInfo()));
    // textEdited fires for the user's typing but not for setText(), so the text refresh() writes
    // into the field is not saved a second time. Every keystroke is stored.
    connect(contact_, &QLineEdit::textEdited, this,
            [this](const QString& text) { services_.settings->setLostContactInfo(text.toStdString()); });
    layout->addWidget(new NembitFieldModifier(contact_, inner));
    auto* buttons = row(8);
    // The desktop has no share sheet: the message goes into a new mail.
    auto* share = new NembitButton(QStringLiteral("Share location and contact"), {NembitButtonStyle::Kind::primary, true}, inner);
    share->setObjectName(QStringLiteral("findMyShare"));
    share->setSystemImage(QStringLiteral("square.and.arrow.up"));
    connect(share, &QAbstractButton::clicked, this, [this] { shareMessage(); });
    auto* copy = new NembitButton(QStringLiteral("Copy"), {NembitButtonStyle::Kind::quiet, true}, inner);
    copy->setObjectName(QStringLiteral("findMyCopy"));
    connect(copy, &QAbstractButton::clicked, this, [this] { copyMessage(); });
    copied_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::affirm(), inner);
    copied_->setObjectName(QStringLiteral("findMyCopied"));
    // Hidden until copyMessage() has something to confirm.
    copied_->hide();
    buttons->addWidget(share);
    buttons->addWidget(copy);
    buttons->addWidget(copied_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return new NembitCard(inner, 16, true);
}

// The status on the left takes the spare width and wraps, so a long outcome does not push the
// button out of the row.
QWidget* FindMyView::buildForget() {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    forgetStatus_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), box);
    forgetStatus_->setObjectName(QStringLiteral("findMyForgetStatus"));
    forgetStatus_->setWordWrap(true);
    layout->addWidget(forgetStatus_, 1);
    // The ellipsis marks that a question follows; the alert's own button uses the same wording
    // without it.
    forget_ = new NembitButton(qs(FindMyWording::forgetTitle) + QStringLiteral("…"),
                               {NembitButtonStyle::Kind::destructive, true}, box);
    forget_->setObjectName(QStringLiteral("findMyForget"));
    forget_->setSystemImage(QStringLiteral("minus.circle"));
    connect(forget_, &QAbstractButton::clicked, this, [this] { askToForget(); });
    layout->addWidget(forget_, 0, Qt::AlignVCenter);
    return box;
}

// Dereferences the link without a test, so it may be called only on a view that was built in full.
bool FindMyView::connected() const { return services_.link->isConnected(); }

// Composed from the services at each call rather than from the labels, so it includes a contact
// typed a moment ago. It needs both the link and the settings.
QString FindMyView::message() const {
    const auto& report = services_.link->report();
    std::optional<std::string> name = report.connectedName;
    const auto* record = services_.tracker ? &services_.tracker->lastSeenLocation() : nullptr;
    // The name of the connected card wins. Without one, the name stored with the last location is
    // used, and if that is missing too the settings receive an empty optional and choose what to
    // show.
    if (!name && record && *record) name = (*record)->deviceName;
    const std::string shown = services_.settings->pocketCardDisplayName(name);
    return QString::fromStdString(FindMyWording::lostCardMessage(
        shown, record ? *record : std::nullopt, services_.settings->lostContactInfo()));
}

// Rewrites the state-dependent widgets from the services. It runs on every change signal, so it
// must be cheap to repeat and must not disturb what the user is typing.
void FindMyView::refresh() {
    const bool isConnected = connected();
    const auto& report = services_.link->report();
    std::optional<std::string> name = report.connectedName;
    const auto* record = services_.tracker ? &services_.tracker->lastSeenLocation() : nullptr;
    // Same order of names as in message(), so that the title and the text for a finder speak of
    // the same card.
    if (!name && record && *record) name = (*record)->deviceName;
    // The name may come from the card's advertisement: plain, one line, cut short.
    name_->setPlainText(PocketShownName::of(services_.settings->pocketCardDisplayName(name)));
    tile_->setSymbolColour(isConnected ? NembitTheme::ink() : NembitTheme::inkSecondary());
    mark_->setColour(isConnected ? NembitTheme::affirm() : NembitTheme::outline());
    state_->setPlainText(isConnected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
    state_->setColour(isConnected ? NembitTheme::affirm() : NembitTheme::inkSecondary());
    // No provider and no reading look alike here: both give an empty optional, which hides the
    // figure and its dot.
    const std::optional<int> battery = services_.provider ? services_.provider->batteryPercent() : std::nullopt;
    batteryDot_->setVisible(battery.has_value());
    battery_->setVisible(battery.has_value());
    if (battery) {
        battery_->setPlainText(QString::number(*battery) + QStringLiteral("%"));
        battery_->setColour(batteryColour(*battery, NembitTheme::inkSecondary()));
    }

    refreshLocation();

    const std::optional<int> rssi = services_.tracker ? services_.tracker->liveRSSI() : std::nullopt;
    // Hidden rather than set to zero when there is no reading, since 0 dBm would read as a very
    // strong signal.
    rssi_->setVisible(rssi.has_value());
    if (rssi) rssi_->setPlainText(QString::number(*rssi) + QStringLiteral(" dBm"));
    const ProximityLevel level = services_.tracker ? services_.tracker->liveProximity() : ProximityLevel::unknown;
    level_->setPlainText(qs(proximityText(level)));
    level_->setColour(levelColour(level));
    hint_->setPlainText(QString::fromStdString(FindMyWording::proximityHint(isConnected)));
    const bool running = services_.link->isRunning();
    search_->setText(running ? QStringLiteral("Searching…") : QStringLiteral("Search nearby"));
    // Disabled while the link is running, so a second search cannot be asked for from here until
    // it has ended.
    search_->setEnabled(!running);

    const QString contact = QString::fromStdString(services_.settings->lostContactInfo());
    // setText() moves the cursor to the end. When the user types in the middle of the field, the
    // edit is stored first and both texts are equal here, so the cursor stays where it was.
    if (contact_->text() != contact) contact_->setText(contact);

    forgetStatus_->setPlainText(QString::fromStdString(FindMyWording::forgetStatusText(services_.link->forgetOutcome())));
    // The reset erases the card: never while recordings are coming off it.
    const bool copying = PocketForgetCheck::copyRunning(services_.provider);
    forget_->setEnabled(isConnected && !copying);
    // A missing connection is named before a running copy, because it has to be put right first in
    // any case.
    forget_->setToolTip(!isConnected ? QStringLiteral("Connect the card first")
                        : copying    ? qs(FindMyWording::forgetWaitsForCopy)
                                     : QStringLiteral("Forget the card on all your devices"));
}

// Works on a copy of the record, so the values used below belong to one sighting. Without a record
// only the visibility changes, and the labels keep their old texts out of sight.
void FindMyView::refreshLocation() {
    const std::optional<PocketLocationRecord> record =
        services_.tracker ? services_.tracker->lastSeenLocation() : std::nullopt;
    mapCard_->setVisible(record.has_value());
    emptyCard_->setVisible(!record.has_value());
    age_->setVisible(record.has_value());
    if (!record) return;
    // The age is worked out against the clock at each refresh, so it moves on only when some
    // signal brings a refresh.
    age_->setPlainText(QString::fromStdString(FindMyWording::relativeTime(record->timestamp, services_.clock->now())));
    // A new record centres the map on it; none leaves the map where it was.
    // The marker names the card as the window's title does.
    const QString marker = PocketShownName::of(services_.settings->pocketCardDisplayName(record->deviceName));
    // The panel is touched only when the position or the marker differs. hadRecord_ forces the
    // first centring, as a first record at 0, 0 would otherwise match the panel's starting
    // coordinates. Exact comparison of the doubles suits a test for "same record as before".
    if (!hadRecord_ || map_->latitude() != record->latitude || map_->longitude() != record->longitude ||
        map_->title() != marker)
        map_->centreOn(record->latitude, record->longitude, marker);
    hadRecord_ = true;
    // An address that is absent and one that is present but empty are treated alike: both show the
    // fallback text.
    const bool hasAddress = record->address && !record->address->empty();
    address_->setPlainText(hasAddress ? QString::fromStdString(*record->address) : QStringLiteral("Recorded coordinate"));
    // Four decimals are about 11 metres of latitude. asprintf() does not follow the user's locale,
    // so 52.52 and 13.405 give "52.5200, 13.4050" with points even where a comma is the decimal
    // sign.
    coordinates_->setPlainText(QString::asprintf("%.4f, %.4f", record->latitude, record->longitude));
}

void FindMyView::showEvent(QShowEvent* event) {
    NembitPaper::showEvent(event);
    // Show events can repeat, for instance when a minimised window is restored, and polling_ keeps
    // that from starting twice. The test of forget_ leaves out the view that holds only the note,
    // where the link may be null.
    if (polling_ || !forget_) return;
    if (services_.tracker) services_.tracker->requestPermissions();
    polling_ = true;
    services_.link->startProximityPolling();
}

void FindMyView::hideEvent(QHideEvent* event) {
    NembitPaper::hideEvent(event);
    // Does nothing unless showEvent() began polling, so the link gets one stop for each start, and
    // the destructor finds polling_ false and adds no second one.
    if (!polling_) return;
    polling_ = false;
    services_.link->stopProximityPolling();
}

// The result matters to openDirections(), which takes false to mean that nothing accepted the link
// and tries another.
bool FindMyView::openURL(const QUrl& url) {
    return services_.openURL ? services_.openURL(url) : QDesktopServices::openUrl(url);
}

void FindMyView::openDirections() {
    const auto record = services_.tracker ? services_.tracker->lastSeenLocation() : std::nullopt;
    // The record is looked up at the moment of the click, not taken from the labels, and without
    // one the click has no effect.
    if (!record) return;
    // The desktop's map application when one takes geo: links, else the web map.
    if (openURL(QUrl(QString::fromStdString(FindMyWording::geoLink(record->latitude, record->longitude))))) return;
    openURL(QUrl(QString::fromStdString(FindMyWording::mapLink(record->latitude, record->longitude))));
}

void FindMyView::shareMessage() {
    // Encoding keeps characters such as "&", "#" and line breaks from ending the body early: "Tom
    // & Co" becomes "Tom%20%26%20Co". The result is plain ASCII, so fromLatin1() loses nothing,
    // and StrictMode keeps QUrl from repairing the percent signs.
    const QByteArray body = QUrl::toPercentEncoding(message());
    openURL(QUrl(QStringLiteral("mailto:?body=") + QString::fromLatin1(body), QUrl::StrictMode));
}

void FindMyView::copyMessage() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(message());
    copied_->setPlainText(QStringLiteral("Copied."));
    copied_->show();
}

// Asks before forgetting. The text depends on whether the card can be told to reset, which takes a
// connection and an accepted key.
void FindMyView::askToForget() {
    // Decided once and captured by the alert's action below, so what is done on confirming matches
    // the text the user read, even if the connection changes while the question is open.
    const bool announcesReset = connected() && services_.link->keyAccepted();
    std::string text = FindMyWording::forgetConfirmMessage(announcesReset, PlatformWording::deviceName);
    if (announcesReset) {
        // Mentions recordings not yet copied only when the card will be reset; an empty note adds
        // nothing, not even the space.
        const std::string note = FindMyWording::notYetCopiedNote(PocketForgetCheck::notYetCopied(services_.provider));
        if (!note.empty()) text += " " + note;
    }
    // The action captures the link and not the view. confirmation_ is a QPointer, so
    // forgetConfirmation() returns null once the alert has been deleted.
    confirmation_ = NembitAlert::confirmDestructive(
        this, qs(FindMyWording::forgetConfirmTitle), QString::fromStdString(text), qs(FindMyWording::forgetTitle),
        [link = services_.link, announcesReset] { link->forget(announcesReset); });
    confirmation_->setObjectName(QStringLiteral("findMyForgetConfirmation"));
}

} // namespace nembit
