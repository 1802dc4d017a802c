/*
 * Builds the sidebar once, as a scrolling body of navigation and client rows above a fixed footer,
 * and then keeps it current from signals. A change in the account, the card, the settings, the
 * recordings or the folders runs a refresh method that reads the services again. The navigation
 * rows stay for good, while the client rows are thrown away and built anew on each refresh. The
 * selection is not stored here: a click calls actions_.select, and refreshSelection asks
 * actions_.selection what is current. No signal connected here reports a new selection, so
 * refreshSelection has to be called after one.
 */
#include "ui/main/Sidebar.h"

#include "account/AccountIdentity.h"
#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/NembitVersion.h"
#include "app/PlatformWording.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitPlainText.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/kit/NembitWordmark.h"
#include "ui/main/ClientFolderSheets.h"
#include "ui/main/ScreenParts.h"
#include "ui/pocket/PocketShownName.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nembit {

namespace {
QString qs(const std::string& text) { return QString::fromStdString(text); }
} // namespace

// The account, store and folders services and actions_.select have to be set, as they are used
// without a test. pocket may be null, and settings is used only when pocket is there. The other
// callbacks may be empty, and then their controls do nothing.
Sidebar::Sidebar(LibraryServices services, Actions actions, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("Sidebar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The viewport and the body leave their backgrounds unfilled so that the colour from this
    // widget's paintEvent shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 0, 12, 16);
    column->setSpacing(4);
    column->setAlignment(Qt::AlignTop);
    auto* wordmark = new NembitWordmark(24, body);
    auto* wordmarkRow = new QHBoxLayout;
    wordmarkRow->setContentsMargins(8, 8, 8, 20);
    wordmarkRow->addWidget(wordmark);
    wordmarkRow->addStretch(1);
    column->addLayout(wordmarkRow);

    struct Nav {
        const char* title;
        const char* symbol;
        Qt::Key key;
        NavigationItem item;
    };
    const Nav rows[] = {{"Notes", "doc.text", Qt::Key_1, NavigationItem::home()},
                        {"To-dos", "checklist", Qt::Key_2, NavigationItem::todos()},
                        {"Ask nembit", "sparkles.rectangle.stack", Qt::Key_3, NavigationItem::askNembit()},
                        {"Record", "waveform.and.mic", Qt::Key_4, NavigationItem::devices()}};
    // Made before the rows because the Record row takes it as trailing content and becomes its
    // parent. It starts hidden, and refreshCard() decides when it shows.
    cardMark_ = new NembitStatusMark(NembitTheme::affirm(), body);
    cardMark_->setAccessibleName(QStringLiteral("Pocket card connected"));
    cardMark_->setVisible(false);
    for (const Nav& nav : rows) {
        QWidget* trailing = nav.item == NavigationItem::devices() ? cardMark_ : nullptr;
        auto* row = new SidebarRow(QString::fromUtf8(nav.title), QString::fromUtf8(nav.symbol), std::nullopt, trailing, body);
        row->setShortcutKey(QKeySequence(Qt::CTRL | nav.key));
        // Copied because the lambda outlives the local rows array that nav refers to.
        const NavigationItem item = nav.item;
        connect(row, &QAbstractButton::clicked, this, [this, item] { actions_.select(item); });
        column->addWidget(row);
        // The two lists run in parallel: refreshSelection() pairs the row and the item at the same
        // index, so they must be appended to together.
        navigation_.append(row);
        navigationItems_.append(item);
    }

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 24, 0, 4);
    header->addWidget(new NembitSectionLabel(QStringLiteral("Clients"), body));
    header->addStretch(1);
    auto* plus = new IconButton(QStringLiteral("plus"), QStringLiteral("New client"), {24, 24}, body);
    plus->setInk(false);
    newClient_ = plus;
    connect(plus, &QAbstractButton::clicked, this, [this] {
        if (actions_.onNewClient) actions_.onNewClient();
    });
    header->addWidget(plus);
    column->addLayout(header);
    hint_ = new NembitText(QStringLiteral("File recordings by client."), NembitTypeSpec::footnote,
                           NembitTheme::inkTertiary(), body);
    hint_->setContentsMargins(8, 0, 8, 0);
    column->addWidget(hint_);
    // The client rows have a layout of their own, so refreshClients() can empty and refill it
    // without touching the wordmark, the navigation or the header above.
    clients_ = new QVBoxLayout;
    clients_->setSpacing(4);
    column->addLayout(clients_);
    scroll->setWidget(body);
    // setWidget() switches the body's background fill on, so it has to be switched off again after
    // that call.
    body->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // The footer: who is signed in, the source, the settings and the version.
    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(16, 12, 16, 12);
    footerColumn->setSpacing(8);
    footerColumn->addWidget(new NembitRule(0, footer));
    auto* account = new QHBoxLayout;
    account->setSpacing(8);
    // An IconButton used as a picture, for its outline and symbol: it takes no focus and no mouse
    // events and is kept from accessibility.
    avatar_ = new IconButton(QStringLiteral("person"), QString(), {30, 30}, footer);
    avatar_->setInk(false);
    avatar_->setOutlined(true);
    avatar_->setFocusPolicy(Qt::NoFocus);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    NembitAccessibility::hide(avatar_);
    initials_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::ink(), avatar_);
    initials_->setWeight(600);
    initials_->setAlignment(Qt::AlignCenter);
    // The avatar has no layout, so the initials are placed by hand over its whole 30 by 30 frame.
    initials_->setGeometry(0, 0, 30, 30);
    account->addWidget(avatar_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    name_ = new NembitText(QStringLiteral("Not signed in"), NembitTypeSpec::footnote, NembitTheme::ink(), footer);
    name_->setWeight(500);
    name_->setSingleLine(true);
    source_ = new NembitText(QStringLiteral("This ") + qs(std::string(PlatformWording::deviceName)),
                             NembitTypeSpec::footnote, NembitTheme::inkSecondary(), footer);
    source_->setSingleLine(true);
    lines->addWidget(name_);
    lines->addWidget(source_);
    account->addLayout(lines, 1);
    auto* settings = new IconButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), {28, 28}, footer);
    settings->setInk(false);
    settings->setToolTip(QStringLiteral("Settings (Ctrl+,)"));
    connect(settings, &QAbstractButton::clicked, this, [this] {
        if (services_.openSettings) services_.openSettings();
    });
    account->addWidget(settings);
    footerColumn->addLayout(account);
    version_ = new NembitText(qs(NembitVersion::displayText()), NembitTypeSpec::mono, NembitTheme::inkTertiary(), footer);
    version_->setSingleLine(true);
    footerColumn->addWidget(version_);
    outer->addWidget(footer);

    connections_.push_back(services_.account->changed.connect([this] { refreshAccount(); }));
    // The signals tell only of later changes, so each refresh also runs once here to show the
    // present state.
    refreshAccount();
    if (services_.pocket) {
        connections_.push_back(services_.pocket->changed.connect([this] { refreshCard(); }));
        // A name given to the card in Settings shows at once.
        connections_.push_back(services_.settings->changed.connect([this](std::string_view) { refreshCard(); }));
    }
    // Outside the test on purpose: without pocket it still hides the mark and names this device as
    // the source.
    refreshCard();
    // A client row shows its number of recordings, so a change in the recordings rebuilds the rows
    // just as a change in the folders does.
    connections_.push_back(services_.store->recordingsChanged.connect([this] { refreshClients(); }));
    connections_.push_back(services_.folders->foldersChanged.connect([this] { refreshClients(); }));
    refreshClients();
}

void Sidebar::refreshAccount() {
    const auto& profile = services_.account->account();
    QString name = QStringLiteral("Not signed in");
    std::optional<std::string> initials;
    if (profile) {
        // An empty full name counts as none, and the email is shown in its place.
        name = qs(profile->fullName && !profile->fullName->empty() ? *profile->fullName : profile->email);
        initials = AccountIdentity::initials(profile->fullName, profile->email);
    }
    name_->setPlainText(name);
    initials_->setPlainText(initials ? qs(*initials) : QString());
    initials_->setVisible(initials.has_value());
    // The person symbol shows only when there are no initials.
    avatar_->setSystemImage(initials ? QString() : QStringLiteral("person"));
}

void Sidebar::refreshCard() {
    // The null test has to come first. Any link state other than connected leaves the mark hidden
    // and the source line on this device.
    const bool connected = services_.pocket && services_.pocket->linkState().kind == PocketLinkState::Kind::connected;
    cardMark_->setVisible(connected);
    // Named as the card's screens name it: the user's name for it, else its own. Plain text.
    source_->setPlainText(connected ? PocketShownName::of(services_.settings->pocketCardDisplayName(
                                          services_.pocket->connectedCardName()))
                                    : QStringLiteral("This ") + qs(std::string(PlatformWording::deviceName)));
}

bool Sidebar::isSelected(const NavigationItem& item) const {
    // A missing callback and a callback that reports no selection both end as an empty value, and
    // then the Notes row counts as selected.
    const auto selection = actions_.selection ? actions_.selection() : std::nullopt;
    if (!selection) return item == NavigationItem::home();
    return *selection == item;
}

void Sidebar::refreshSelection() {
    for (int i = 0; i < navigation_.size(); ++i) navigation_[i]->setSelected(isSelected(navigationItems_[i]));
    // refreshClients() stores the folder's id as the row's object name, and it is parsed back
    // here. Giving a client row any other name would break this lookup.
    for (SidebarRow* row : clientRows())
        row->setSelected(isSelected(NavigationItem::folder(Uuid::parse(row->objectName().toStdString()).value())));
}

QList<SidebarRow*> Sidebar::clientRows() const {
    QList<SidebarRow*> rows;
    // Read from the layout rather than from a list of its own, so rows that are cleared but not
    // yet deleted are left out: clearLayoutLater takes them from the layout at once.
    for (int i = 0; i < clients_->count(); ++i)
        if (auto* row = qobject_cast<SidebarRow*>(clients_->itemAt(i)->widget())) rows.append(row);
    return rows;
}

QMenu* Sidebar::clientMenu(const ClientFolder& folder) {
    auto* menu = new QMenu(this);
    // The actions work on this copy, because the menu can stay open while the folder list changes
    // under the reference.
    const ClientFolder value = folder;
    connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this,
            [this, value] { actions_.select(NavigationItem::folder(value.id)); });
    connect(menu->addAction(QStringLiteral("Ask about ") + qs(folder.name)), &QAction::triggered, this, [this, value] {
        if (actions_.onAskClient) actions_.onAskClient(value);
    });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Edit client\u2026")), &QAction::triggered, this, [this, value] {
        if (actions_.onEditClient) actions_.onEditClient(value);
    });
    connect(menu->addAction(QStringLiteral("Delete client\u2026")), &QAction::triggered, this, [this, value] {
        if (actions_.onDeleteClient) actions_.onDeleteClient(value);
    });
    // The menu is a child of the sidebar and would last as long as it does, so a caller that makes
    // one per use has to arrange for its deletion.
    return menu;
}

void Sidebar::refreshClients() {
    const NembitKeepFocus kept(this);
    clearLayoutLater(clients_);
    const auto& folders = services_.folders->folders();
    // The hint stands in for the list only while there are no clients.
    hint_->setVisible(folders.empty());
    for (const ClientFolder& folder : folders) {
        const auto& recordings = services_.store->recordings();
        // Counted anew for each folder, so a refresh costs folders times recordings. A recording
        // whose clientFolderId matches no folder is counted in no row.
        const auto count = std::count_if(recordings.begin(), recordings.end(),
                                         [&](const AudioRecordingSession& r) { return r.clientFolderId == folder.id; });
        // Needs no parent here, since the row adopts its trailing widget.
        auto* number = new NembitText(QString::number(count), NembitTypeSpec::mono, NembitTheme::inkTertiary());
        number->setSingleLine(true);
        auto* row = new SidebarRow(qs(folder.name), std::nullopt, clientColour(folder.colourHex), number, this);
        row->setObjectName(qs(folder.id.toString()));
        // A name longer than the sidebar is cut short; hovering shows it whole.
        NembitPlainText::setToolTip(row, qs(folder.name));
        // The lambdas keep the id and not the folder, which is a reference into the list held by
        // the store and may be gone by the time of a click.
        const Uuid id = folder.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { actions_.select(NavigationItem::folder(id)); });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, id](const QPoint& at) {
            // Looked up when the menu is asked for, so the menu carries the client's current name
            // and colour, and a client that no longer exists gets none.
            if (const auto current = services_.folders->folder(id)) {
                QMenu* menu = clientMenu(*current);
                // popup() returns while the menu is still open, so it cannot be deleted here; the
                // attribute makes it delete itself on closing.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(row->mapToGlobal(at));
            }
        });
        clients_->addWidget(row);
    }
    // New rows start unselected, so the selection has to be applied again after each rebuild.
    refreshSelection();
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(NembitTheme::sunken()));
}

} // namespace nembit
