/*
 * Builds the settings pane for Microsoft Teams, an optional custom webhook and the Outlook and
 * Google calendar lists, and keeps it in step with its model. The build methods create the widgets
 * once, mostly with no state in them, and wire user actions to the model or to the connections
 * manager behind it. State comes back one way: model_.changed runs refresh(), which rewrites the
 * Teams part and calls refreshProvider() for each calendar block. Calendar rows are rebuilt at
 * that point, but only when the list really differs. Disconnecting and removing go through a
 * SettingsConfirmation that holds the model call as its callback, so nothing is removed by the
 * first click. The widgets must exist before the first refresh(), which uses their pointers
 * unchecked.
 */
#include "ui/settings/ConnectionsSettingsView.h"

#include "account/ConnectionsManager.h"
#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitPlainText.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/main/ScreenParts.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsFields.h"
#include "ui/settings/SettingsNote.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsSheet.h"
#include "ui/settings/TeamsEditorSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace nembit {

namespace {

using namespace settingsFields;

// The object name is how a button can be found from outside, so it has to stay stable. The second
// style value is true for every button made here, and refresh() passes the same value when it
// restyles teamsEdit_; change both together.
NembitButton* button(const QString& name, const QString& text, NembitButtonStyle::Kind kind) {
    auto* b = new NembitButton(text, {kind, true});
    b->setObjectName(name);
    return b;
}

// Prefix for the object names of a provider's widgets, so that the two blocks don't clash: google
// gives "googleCalendarAdd" and "googleCalendarsRemoveAll". Anything that isn't google falls to
// "outlook", so a third provider would need its own case here.
QString providerKey(ConnectionsSettingsModel::Provider provider) {
    return provider == ConnectionsSettingsModel::Provider::google ? QStringLiteral("google") : QStringLiteral("outlook");
}

// Without a toast the notice is only hidden; its old text and tone stay in place until the next
// toast overwrites them.
void showToast(NembitNotice* notice, const std::optional<Toast>& toast) {
    notice->setVisible(toast.has_value());
    if (!toast) return;
    notice->setText(q(toast->message));
    notice->setTone(toast->warns() ? NembitNotice::Tone::warn : NembitNotice::Tone::affirm);
}

} // namespace

// For callers without app settings: the model gets a null settings pointer and decides through
// hasWebhook() whether the webhook section is built.
ConnectionsSettingsView::ConnectionsSettingsView(ConnectionsManager& connections, CalendarFolder folder,
                                                       QWidget* parent)
    : ConnectionsSettingsView(connections, std::move(folder), nullptr, parent) {}

// The offline check handed to the model reads isOffline_ at the time of each call, so a function
// set after construction still counts, and an unset one means not offline. The order in the body
// matters: sections first, then the subscription, then one refresh() by hand, because the widgets
// are built with blank texts and no change signal has come yet.
ConnectionsSettingsView::ConnectionsSettingsView(ConnectionsManager& connections, CalendarFolder folder,
                                                 AppSettings* settings, QWidget* parent)
    : NembitPaper(parent),
      model_({connections, settings, [this] { return isOffline_ && isOffline_(); }}),
      folder_(std::move(folder)) {
    setObjectName(QStringLiteral("ConnectionsSettingsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    column->addWidget(buildTeams());
    // Decided once, while the pane is being built; refresh() neither adds nor removes this section
    // later.
    if (model_.hasWebhook()) column->addWidget(buildWebhook());
    column->addWidget(buildCalendars());
    // An empty place between the calendars and the stretch, filled by setPocketSections(). As a
    // layout without margins it takes no padding of its own while nothing is in it.
    pocketSlot_ = new QVBoxLayout;
    pocketSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(pocketSlot_);
    column->addStretch(1);
    // On the paper, as every other tab.
    outer->addWidget(paperScrollArea(content, this));
    changed_ = model_.changed.connect([this] { refresh(); });
    refresh();
}

ConnectionsSettingsView::~ConnectionsSettingsView() = default;

// Replaces whatever the slot held before, and null just empties it. Adding the widget to the
// layout puts it under this view's widget tree, so the view owns it from then on.
void ConnectionsSettingsView::setPocketSections(QWidget* sections) {
    clearLayoutLater(pocketSlot_);
    if (sections) pocketSlot_->addWidget(sections);
}

// Two parts: a header that is always there, with the status and the Connect or Edit button, and
// the teamsConnected_ block below it, which refresh() shows only while Teams is connected. Status
// texts start blank here and get their words in refresh().
QWidget* ConnectionsSettingsView::buildTeams() {
    auto* section = new SettingsSection(QStringLiteral("Microsoft Teams"));
    auto* header = new QWidget;
    header->setMinimumHeight(52);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(12);
    auto* symbol = new QLabel;
    symbol->setPixmap(NembitSymbol::pixmap(QStringLiteral("person"), NembitTheme::inkSecondary(), 18));
    symbol->setFixedWidth(20);
    line->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    teamsMark_ = new NembitStatusMark(NembitTheme::ruleStrong());
    first->addWidget(teamsMark_, 0, Qt::AlignVCenter);
    teamsStatus_ = new NembitText({}, NembitTypeSpec::callout, NembitTheme::ink());
    teamsStatus_->setObjectName(QStringLiteral("teamsStatus"));
    first->addWidget(teamsStatus_);
    first->addStretch(1);
    texts->addLayout(first);
    teamsState_ = new NembitText({}, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    teamsState_->setObjectName(QStringLiteral("teamsState"));
    texts->addWidget(teamsState_);
    line->addLayout(texts, 1);
    teamsEdit_ = button(QStringLiteral("teamsEdit"), QStringLiteral("Connect\u2026"), NembitButtonStyle::Kind::primary);
    // These are the two captions refresh() switches this button between. A caption changed there
    // has to be changed here as well.
    teamsEdit_->setReservedCaptions({{QStringLiteral("Connect\u2026"), {}}, {QStringLiteral("Edit\u2026"), {}}});
    line->addWidget(teamsEdit_, 0, Qt::AlignVCenter);
    section->add(header);

    // One container for the switch, the test button and Disconnect, so that refresh() can show or
    // hide them with a single call. Its first child is the rule under the header, which therefore
    // disappears with it.
    teamsConnected_ = new QWidget;
    auto* connected = new QVBoxLayout(teamsConnected_);
    connected->setContentsMargins(0, 0, 0, 0);
    connected->setSpacing(0);
    connected->addWidget(new NembitRule(0));
    teamsAfterRecording_ = new QCheckBox;
    teamsAfterRecording_->setObjectName(QStringLiteral("teamsAfterRecording"));
    teamsAfterRecording_->setAccessibleName(QStringLiteral("Send new notes"));
    connected->addWidget(new SettingsRow(QStringLiteral("Send new notes"),
                                         QStringLiteral("Sends the notes to the channel as soon as they are written."),
                                         teamsAfterRecording_));
    connected->addWidget(new NembitRule(0));
    auto* testBlock = new QWidget;
    auto* testColumn = new QVBoxLayout(testBlock);
    testColumn->setContentsMargins(16, 12, 16, 12);
    testColumn->setSpacing(12);
    teamsTest_ = button(QStringLiteral("teamsTest"), QStringLiteral("Send test card"), NembitButtonStyle::Kind::primary);
    teamsTest_->setReservedCaptions({{QStringLiteral("Send test card"), {}}, {QStringLiteral("Sending\u2026"), {}}});
    teamsDisconnect_ =
        button(QStringLiteral("teamsDisconnect"), QStringLiteral("Disconnect\u2026"), NembitButtonStyle::Kind::destructive);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(teamsTest_);
    buttons->addStretch(1);
    buttons->addWidget(teamsDisconnect_);
    testColumn->addLayout(buttons);
    // Tone and symbol here are only starting values: refresh() sets both from the outcome of the
    // last test, and keeps the notice hidden as long as there is no outcome.
    teamsPing_ = new NembitNotice(QString(), NembitNotice::Tone::affirm, QStringLiteral("checkmark"));
    teamsPing_->setObjectName(QStringLiteral("teamsPingNotice"));
    teamsPing_->textView()->setObjectName(QStringLiteral("teamsPing"));
    testColumn->addWidget(teamsPing_);
    connected->addWidget(testBlock);
    section->add(teamsConnected_);

    // A second click while the editor is open does nothing. The sheet deletes itself on closing,
    // so the guard relies on teamsEditor_ reading as null afterwards; a plain pointer would dangle
    // and block the next opening.
    connect(teamsEdit_, &QAbstractButton::clicked, this, [this] {
        if (teamsEditor_) return;
        auto* sheet = new TeamsEditorSheet(model_.connections(), this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        teamsEditor_ = sheet;
        sheet->open();
    });
    // The click only opens the question. disconnectTeams() sits in the callback given to it, and
    // the pane changes when the model reports the new state.
    connect(teamsDisconnect_, &QAbstractButton::clicked, this, [this] {
        confirmation_ = SettingsConfirmation::ask(
            this, QStringLiteral("Disconnect Microsoft Teams?"),
            QStringLiteral("The webhook and its labels are removed from this ") + q(PlatformWording::deviceName) +
                QStringLiteral(", and notes stop being sent to the channel. Notes already sent stay in Teams."),
            QStringLiteral("Disconnect"), [this] { model_.disconnectTeams(); });
    });
    // The handler doesn't touch the button. Its disabled state and the "Sending…" caption come
    // from isTestingTeams() in refresh(), so they end with the test and not with the click.
    connect(teamsTest_, &QAbstractButton::clicked, this, [this] { model_.sendTestCard(); });
    // Written straight to the connections manager. refresh() sets this same checkbox from the
    // manager's value, and has to block its signals to keep this handler from running then.
    connect(teamsAfterRecording_, &QCheckBox::toggled, this,
            [this](bool on) { model_.connections().setSendSummariesToTeams(on); });
    return section;
}

TeamsEditorSheet* ConnectionsSettingsView::teamsEditor() const { return teamsEditor_; }

// Order from the top: the optional folder row, Outlook, Google, then the notice with the import
// result. The Import button is handed to the section itself because it serves both providers.
QWidget* ConnectionsSettingsView::buildCalendars() {
    import_ = button(QStringLiteral("calendarsImport"),
                     QStringLiteral("Import from this ") + q(PlatformWording::deviceName),
                     NembitButtonStyle::Kind::quiet);
    // Takes the caption just given to the button, which must match the one refresh() composes
    // again when no import is running.
    import_->setReservedCaptions({{import_->text(), {}}, {QStringLiteral("Reading\u2026"), {}}});
    auto* section = new SettingsSection(QStringLiteral("Calendars"), q(PlatformWording::calendarsFooter), import_);
    // Both callbacks are needed: one to show the folder in use, the other to change it. With
    // either one empty the row is left out, and the lambda below can call both without checking
    // again.
    if (folder_.current && folder_.use) {
        // This system reads its calendars from a folder of .ics files, which the user may point elsewhere.
        auto* block = new QWidget;
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(16, 12, 16, 12);
        column->setSpacing(8);
        auto* path = field(QStringLiteral("calendarFolder"), QStringLiteral("Calendar folder"));
        path->setAccessibleName(QStringLiteral("Calendar folder"));
        path->setText(q(folder_.current()));
        auto* use = button(QStringLiteral("calendarFolderUse"), QStringLiteral("Use folder"),
                           NembitButtonStyle::Kind::quiet);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new NembitText(QStringLiteral("Calendar folder"), NembitTypeSpec::callout, NembitTheme::ink()));
        line->addWidget(new NembitFieldModifier(path), 1);
        line->addWidget(use);
        column->addLayout(line);
        auto* problem = wrapped({}, NembitTypeSpec::footnote, NembitTheme::warn());
        problem->setObjectName(QStringLiteral("calendarFolderProblem"));
        problem->hide();
        column->addWidget(problem);
        // use() returns a reason when it refuses the folder and nothing when it accepts. On
        // refusal the reason is shown and the typed path stays, so it can be corrected; on success
        // the problem line is emptied and hidden.
        connect(use, &QAbstractButton::clicked, this, [this, path, problem] {
            const auto why = folder_.use(s(path->text().trimmed()));
            problem->setPlainText(why ? q(*why) : QString());
            problem->setVisible(why.has_value());
            // Asks again for the folder instead of keeping the typed text, so the field shows what
            // is really in use, which may be written differently from what was entered.
            if (!why) path->setText(q(folder_.current()));
        });
        section->add(block);
        section->add(new NembitRule(0));
    }
    // Each call fills the provider's entry in blocks_, which refreshProvider() dereferences. Every
    // entry of ConnectionsSettingsModel::providers therefore needs its call here before the first
    // refresh().
    section->add(buildProvider(Provider::outlook));
    section->add(new NembitRule(0));
    section->add(buildProvider(Provider::google));
    calendarNotice_ = new NembitNotice(QString(), NembitNotice::Tone::affirm);
    calendarNotice_->setObjectName(QStringLiteral("calendarsNotice"));
    calendarNotice_->textView()->setObjectName(QStringLiteral("calendarsImportResult"));
    auto* noticeBox = new QWidget;
    auto* noticeLayout = new QVBoxLayout(noticeBox);
    noticeLayout->setContentsMargins(12, 12, 12, 12);
    noticeLayout->addWidget(calendarNotice_);
    section->add(noticeBox);
    connect(import_, &QAbstractButton::clicked, this, [this] { model_.importCalendars(); });
    return section;
}

// Creates the fixed frame of one provider and stores in blocks_ the widgets that change later. The
// handlers capture the provider value and not the block reference, since they run long after this
// method has returned.
QWidget* ConnectionsSettingsView::buildProvider(Provider provider) {
    ProviderBlock& block = blocks_[provider];
    const QString key = providerKey(provider);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new NembitText(q(ConnectionsSettingsModel::displayName(provider)), NembitTypeSpec::callout,
                                NembitTheme::ink());
    name->setWeight(500);
    texts->addWidget(name);
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    block.mark = new NembitStatusMark(NembitTheme::ruleStrong());
    status->addWidget(block.mark, 0, Qt::AlignVCenter);
    block.count = new NembitText({}, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    block.count->setObjectName(key + QStringLiteral("CalendarCount"));
    status->addWidget(block.count);
    // Separates the count from the account label, so refreshProvider() shows it only together with
    // the label; otherwise a lone dot would trail the count.
    block.dot = new NembitText(QStringLiteral("\u00B7"), NembitTypeSpec::footnote, NembitTheme::inkTertiary());
    status->addWidget(block.dot);
    block.label = new NembitText({}, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    block.label->setObjectName(key + QStringLiteral("CalendarAccount"));
    block.label->setSingleLine(true);
    status->addWidget(block.label, 1);
    texts->addLayout(status);
    header->addLayout(texts, 1);
    auto* add = button(key + QStringLiteral("CalendarAdd"), QStringLiteral("Add\u2026"), NembitButtonStyle::Kind::quiet);
    // One pair a provider: the names say whose calendars they add and remove.
    const QString providerName = q(ConnectionsSettingsModel::displayName(provider));
    add->setAccessibleName(QStringLiteral("Add to ") + providerName + QStringLiteral("\u2026"));
    header->addWidget(add, 0, Qt::AlignVCenter);
    block.removeAll = button(key + QStringLiteral("CalendarsRemoveAll"), QStringLiteral("Remove all\u2026"),
                             NembitButtonStyle::Kind::destructive);
    block.removeAll->setAccessibleName(QStringLiteral("Remove all from ") + providerName + QStringLiteral("\u2026"));
    header->addWidget(block.removeAll, 0, Qt::AlignVCenter);
    column->addLayout(header);
    // Only Google gets block.source. refreshProvider() tests the pointer for that reason, and
    // hides the hint once the list has a calendar.
    if (provider == Provider::google) {
        // No Google sign-in here: the list fills from the folder that a CalDAV client keeps for the account.
        block.source = new NembitText(q(PlatformWording::googleCalendarsSource), NembitTypeSpec::footnote,
                                      NembitTheme::inkSecondary());
        block.source->setObjectName(key + QStringLiteral("CalendarSource"));
        block.source->setWordWrap(true);
        auto* sourceRow = new QVBoxLayout;
        sourceRow->setContentsMargins(16, 0, 16, 12);
        sourceRow->addWidget(block.source);
        column->addLayout(sourceRow);
    }
    // Left empty here; refreshProvider() fills it with one rule and one row for each calendar.
    block.rows = new QVBoxLayout;
    block.rows->setContentsMargins(0, 0, 0, 0);
    block.rows->setSpacing(0);
    column->addLayout(block.rows);

    // beginAdding() has to come first: openAddSheet() returns at once when the model has no
    // provider to add to, and takes its title from that provider.
    connect(add, &QAbstractButton::clicked, this, [this, provider] {
        model_.beginAdding(provider);
        openAddSheet();
    });
    connect(block.removeAll, &QAbstractButton::clicked, this, [this, provider] {
        confirmation_ = SettingsConfirmation::ask(
            this, q(ConnectionsSettingsModel::removeAllTitle(provider)),
            QStringLiteral("The list is cleared from this ") + q(PlatformWording::deviceName) +
                QStringLiteral(". The calendars themselves are not touched, and Import reads them again."),
            QStringLiteral("Remove all"), [this, provider] { model_.removeAll(provider); });
    });
    return box;
}

// Asks for a calendar name and keeps the draft in the model, which alone decides through canAdd()
// whether it will do. The first check prevents a second sheet, and also makes it valid to
// dereference addingTo() for the title.
void ConnectionsSettingsView::openAddSheet() {
    if (addSheet_ || !model_.addingTo()) return;
    auto* sheet = new SettingsSheet(q(ConnectionsSettingsModel::addTitle(*model_.addingTo())),
                                    q(PlatformWording::addCalendarByName), 400, this);
    sheet->setObjectName(QStringLiteral("addCalendarSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* name = field(QStringLiteral("calendarName"), QStringLiteral("Calendar name"));
    name->setAccessibleName(QStringLiteral("Calendar name"));
    sheet->add(new NembitFieldModifier(name));
    const auto buttons = sheet->addButtonLine(QStringLiteral("Add"));
    // The field starts empty and textChanged fires only on a change, so the button has to be
    // disabled by hand until the first letter is typed.
    buttons.confirm->setEnabled(false);
    // The draft must reach the model before canAdd() is asked, or the button would follow the
    // previous text. The sheet is the context object, so the connection ends with it and the
    // captured button pointer isn't used after that.
    connect(name, &QLineEdit::textChanged, sheet, [this, confirm = buttons.confirm](const QString& text) {
        model_.setDraftName(s(text));
        confirm->setEnabled(model_.canAdd());
    });
    // The calendar is added before accept(), because closing emits finished, and that handler
    // calls cancelAdding(). The other way round, the model would have dropped the provider and
    // draft before addCalendar() could use them.
    connect(buttons.confirm, &QAbstractButton::clicked, sheet, [this, sheet] {
        if (!model_.canAdd()) return;
        model_.addCalendar();
        sheet->accept();
    });
    // However the sheet goes, nothing is being added any more.
    connect(sheet, &QDialog::finished, this, [this] { model_.cancelAdding(); });
    addSheet_ = sheet;
    sheet->open();
    name->setFocus();
}

SettingsSheet* ConnectionsSettingsView::addCalendarSheet() const { return addSheet_; }

// Header details are set on every call, as that is cheap; the rows are rebuilt only if something
// they display has changed. An empty list gives a neutral mark, no "Remove all" button and, for
// Google, the hint on where calendars come from.
void ConnectionsSettingsView::refreshProvider(Provider provider) {
    ProviderBlock& block = blocks_[provider];
    const auto& list = model_.calendars(provider);
    const auto& label = model_.accountLabel(provider);
    block.mark->setColour(list.empty() ? NembitTheme::ruleStrong() : NembitTheme::affirm());
    block.count->setSpec(list.empty() ? NembitTypeSpec::footnote : NembitTypeSpec::mono);
    block.count->setPlainText(q(ConnectionsSettingsModel::countText(list.size())));
    block.dot->setVisible(!label.empty());
    block.label->setVisible(!label.empty());
    block.label->setPlainText(q(label));
    block.removeAll->setVisible(!list.empty());
    if (block.source) block.source->setVisible(list.empty());

    // A fingerprint of all that the rows show. A calendar "Work" from "Exchange" that is switched
    // on adds its id, then "Work", the separator, "Exchange" and "1"; switching it off turns the
    // last character into "0", and the strings differ. The separator keeps name "ab" with source
    // "c" apart from name "a" with source "bc".
    std::string shown;
    for (const auto& calendar : list)
        shown += calendar.id.toString() + calendar.name + '\x1f' + calendar.source + (calendar.isSyncEnabled ? "1" : "0");
    // Changes elsewhere, such as a Teams test starting, also end up here. Returning early leaves
    // the existing rows alone, with their keyboard focus and any click in progress. A new field
    // shown in a row must join the fingerprint, or its changes will not appear.
    if (shown == block.shown) return;
    block.shown = shown;
    // This can be reached from a signal of one of the old rows, such as its Sync box, when the
    // model reports the change. Those widgets must not be destroyed while their signal is still
    // being delivered.
    clearLayoutLater(block.rows);
    for (const auto& calendar : list) {
        // The rule goes above each row, so the first one also parts the list from the header and
        // none is left over at the bottom.
        block.rows->addWidget(new NembitRule(0));
        auto* row = new QWidget;
        row->setMinimumHeight(40);
        auto* line = new QHBoxLayout(row);
        // The left margin is 28 against 16 in the header, which sets the calendars 12 pixels in
        // under their provider.
        line->setContentsMargins(28, 0, 16, 0);
        line->setSpacing(8);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        auto* title = new NembitText(q(calendar.name), NembitTypeSpec::callout, NembitTheme::ink());
        title->setSingleLine(true);
        auto* source = new NembitText(q(calendar.source), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
        source->setSingleLine(true);
        names->addWidget(title);
        names->addWidget(source);
        line->addLayout(names, 1);
        auto* sync = new QCheckBox(QStringLiteral("Sync"));
        sync->setObjectName(QStringLiteral("calendarSync"));
        sync->setAccessibleName(QStringLiteral("Sync ") + q(calendar.name));
        sync->setFont(NembitTypeModifier(NembitTypeSpec::footnote).font());
        // Set before toggled is connected below, so building a row doesn't write the value back to
        // the model.
        sync->setChecked(calendar.isSyncEnabled);
        line->addWidget(sync);
        auto* trash = new QToolButton;
        trash->setObjectName(QStringLiteral("calendarRemove"));
        trash->setAutoRaise(true);
        trash->setFixedSize(28, 28);
        trash->setIcon(NembitSymbol::icon(QStringLiteral("trash"), NembitTheme::warn(), 16));
        trash->setAccessibleName(QStringLiteral("Remove ") + q(calendar.name));
        NembitPlainText::setToolTip(trash, QStringLiteral("Remove ") + q(calendar.name));
        line->addWidget(trash);
        block.rows->addWidget(row);
        // Copied, because the handler outlives this loop and `calendar` is only a reference into
        // the model's list.
        const Uuid id = calendar.id;
        connect(sync, &QCheckBox::toggled, this, [this, id](bool on) { model_.setSyncEnabled(id, on); });
        // Captures a copy of the calendar for the title of the question. The removal itself goes
        // by provider and id, so it doesn't depend on the row's position, even if the list has
        // changed while the question was open.
        connect(trash, &QAbstractButton::clicked, this, [this, provider, calendar] {
            confirmation_ = SettingsConfirmation::ask(
                this, q(ConnectionsSettingsModel::removeTitle(calendar)),
                QStringLiteral("It is taken off this list only. The calendar itself, and its events, are not touched."),
                QStringLiteral("Remove"), [this, provider, id = calendar.id] { model_.remove(provider, id); });
        });
    }
}

// One member serves all three questions: disconnecting Teams, clearing a provider and removing one
// calendar. It gives the one asked last.
SettingsConfirmation* ConnectionsSettingsView::confirmation() const { return confirmation_; }

// The stored address is put into the field once, here. refresh() doesn't touch the field, so a
// model change can't move the cursor or replace text while the user is typing.
QWidget* ConnectionsSettingsView::buildWebhook() {
    auto* url = new QLineEdit;
    url->setObjectName(QStringLiteral("customWebhookUrl"));
    url->setPlaceholderText(QStringLiteral("https://hooks.zapier.com/hooks/catch/\u2026"));
    url->setAccessibleName(QStringLiteral("Custom webhook URL"));
    url->setText(q(model_.webhookUrl()));
    auto* section = new SettingsSection(
        QStringLiteral("Your own webhook"),
        QStringLiteral("A Zapier, Make, n8n or other JSON webhook. A recording's notes, full transcript, your own notes "
                       "and key moments are sent to it only when you choose Send to webhook on that recording. Teams is "
                       "set up above."));
    section->add(new SettingsRow(QStringLiteral("Webhook URL"), std::nullopt, styledSettingsTextField(url, 300)));
    // Kept as typed: the delivery checks the address when it sends.
    connect(url, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setWebhookUrl(s(text)); });
    return section;
}

// Brings the whole pane, apart from the webhook field and the folder row, to the present state of
// the model. It can run at any time and any number of times, since it sets values outright and
// doesn't build on the previous ones.
void ConnectionsSettingsView::refresh() {
    const bool connected = model_.teamsConnected();
    auto& connections = model_.connections();
    teamsStatus_->setPlainText(connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
    teamsStatus_->setColour(connected ? NembitTheme::affirm() : NembitTheme::ink());
    teamsMark_->setColour(connected ? NembitTheme::affirm() : NembitTheme::ruleStrong());
    teamsState_->setPlainText(q(model_.teamsSummary()));
    // Connected, the summary is kept to one line; when not connected it is free to take more.
    teamsState_->setSingleLine(connected);
    teamsEdit_->setText(connected ? QStringLiteral("Edit\u2026") : QStringLiteral("Connect\u2026"));
    // Connect is the main action of the header while there is no connection; once there is one,
    // the same button becomes a quiet Edit.
    teamsEdit_->setStyle({connected ? NembitButtonStyle::Kind::quiet : NembitButtonStyle::Kind::primary, true});
    teamsConnected_->setVisible(connected);
    const bool testing = model_.isTestingTeams();
    teamsTest_->setEnabled(!testing);
    teamsTest_->setText(testing ? QStringLiteral("Sending\u2026") : QStringLiteral("Send test card"));
    const auto& ping = connections.teamsLastPingStatus();
    // Text, tone and symbol are touched only when there is a result to show. Without one the
    // notice is hidden below, so what it said before doesn't matter.
    if (ping) {
        const bool failed = connections.teamsLastPingFailed();
        teamsPing_->setText(q(*ping));
        teamsPing_->setTone(failed ? NembitNotice::Tone::warn : NembitNotice::Tone::affirm);
        teamsPing_->setSystemImage(failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("checkmark"));
    }
    teamsPing_->setVisible(ping.has_value());
    {
        // setChecked() emits toggled when the value changes, and that handler would store the
        // value again as though the user had clicked. The braces end the blocking right after the
        // update, so real clicks get through.
        const QSignalBlocker block(teamsAfterRecording_);
        teamsAfterRecording_->setChecked(connections.sendSummariesToTeams());
    }
    // The Import button is disabled while an import runs, so a second one can't be started from
    // it; the caption returns when the model reports the end.
    const bool importing = model_.isImporting();
    import_->setEnabled(!importing);
    import_->setText(importing ? QStringLiteral("Reading\u2026")
                               : QStringLiteral("Import from this ") + q(PlatformWording::deviceName));
    for (const Provider provider : ConnectionsSettingsModel::providers) refreshProvider(provider);
    showToast(calendarNotice_, model_.calendarNotice());
}

} // namespace nembit
