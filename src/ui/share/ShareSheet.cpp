/*
 * Builds the sheet for sharing one recording's notes and keeps its widgets matched to a
 * ShareSheetModel. The constructor lays out the tabs, include card, email and link sections, toast
 * slot and footer once, and only then subscribes to the model. Clicks and typing go to the model;
 * its changed signal leads back to render(), which sets the widgets from the model's state and
 * calls renderLinks() and renderAlert(). A new handler should therefore alter the model and leave
 * the widgets to the next render. The share menu, clipboard and file saving are handled here, and
 * their outcome is shown as a model toast.
 */
#include "ui/share/ShareSheet.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "outputs/ExportFileName.h"
#include "ui/capture/CaptureWidgets.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitCopyButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitGrowingField.h"
#include "ui/kit/NembitPaper.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitToastView.h"
#include "ui/kit/NembitUnderlineTabs.h"
#include "app/PlatformWording.h"
#include "ui/transcript/SheetHeader.h"
#include "ui/kit/SaveFolder.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace nembit {

namespace {

// The length is passed along, so the view needs no terminating zero. Text is read as UTF-8 here
// and written as UTF-8 by ss(), which lets render() compare a field with the model's string.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string ss(const QString& text) { return text.toStdString(); }

// Passing the owner to the layout's constructor installs the layout on that widget. Margins start
// at zero so nested columns share their edges; a caller that wants padding sets it afterwards,
// like the 20 pixels around the sheet's body.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* c = new QVBoxLayout(owner);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

NembitText* note(const QString& text, const NembitTypeSpec& spec, QWidget* parent) {
    auto* label = new NembitText(text, spec, NembitTheme::inkSecondary(), parent);
    label->setWordWrap(true);
    return label;
}

// An empty symbol name leaves the button with its caption alone, as for Done and Turn off.
NembitButton* button(const QString& text, NembitButtonStyle::Kind kind, const QString& symbol, QWidget* parent) {
    auto* b = new NembitButton(text, {kind, true}, parent);
    if (!symbol.isEmpty()) b->setSystemImage(symbol);
    return b;
}

} // namespace

// The model is made before the widgets because the header, the include card and the first render
// read from it. render() uses the widgets without null checks, so whatever it touches must be
// built before the subscription near the end.
ShareSheet::ShareSheet(ShareSheetModel::Dependencies deps, AudioRecordingSession recording,
                       std::vector<ChatMessage> chat, ShareSheetModel::Mode mode, std::function<void()> dismiss,
                       QWidget* parent)
    : NembitPaper(parent), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("ShareSheet"));
    setWindowTitle(QStringLiteral("Share notes"));
    setFixedSize(560, 640);
    model_ = std::make_unique<ShareSheetModel>(std::move(deps), std::move(recording), std::move(chat), mode);

    QVBoxLayout* stack = column(this, 0);
    // The recording was moved into the model above, so its title is read back from there and not
    // from the parameter.
    auto* header = new SheetHeader(QStringLiteral("Share notes"), qs(model_->recording().title), nullptr, this);
    // The subtitle is a recording's title; as plain text, angle brackets in it show as typed
    // instead of being taken for rich text.
    header->subtitleView()->setTextFormat(Qt::PlainText);
    stack->addWidget(header);

    auto* content = new QWidget;
    QVBoxLayout* body = column(content, 20);
    body->setContentsMargins(20, 20, 20, 20);
    // The tab values are the Mode enumerators as integers: the handler casts them back and
    // render() selects by them, so a new tab needs an enumerator of its own.
    tabs_ = new NembitUnderlineTabs({{int(ShareSheetModel::Mode::link), QStringLiteral("Private link")},
                                     {int(ShareSheetModel::Mode::email), QStringLiteral("Email people")}},
                                    int(mode), content);
    connect(tabs_, &NembitUnderlineTabs::selectionChanged, this, [this](const QVariant& value) {
        model_->setMode(static_cast<ShareSheetModel::Mode>(value.toInt()));
    });
    body->addWidget(tabs_);

    auto* include = new QWidget(content);
    QVBoxLayout* includeColumn = column(include, 8);
    includeColumn->addWidget(new NembitSectionLabel(QStringLiteral("Include"), include));
    includeColumn->addWidget(buildIncludeCard(include));
    body->addWidget(include);

    // Both sections exist from the start and render() shows one at a time, so what was typed under
    // one tab is still there after a visit to the other.
    emailSection_ = buildEmailSection(content);
    linkSection_ = buildLinkSection(content);
    body->addWidget(emailSection_);
    body->addWidget(linkSection_);
    body->addStretch(1);
    stack->addWidget(paperScrollArea(content, this), 1);

    toast_ = new NembitToastSlot(QMargins(16, 8, 16, 8), QWIDGETSIZE_MAX, this);
    // Toasts travel both ways: one the slot changes itself is passed to the model, and one the
    // model changes is passed to the slot by render(). Both directions compare first, which stops
    // the two from answering each other without end.
    connect(toast_, &NembitToastSlot::toastChanged, this, [this] {
        if (toast_->toast() != model_->toast()) model_->setToast(toast_->toast());
    });
    stack->addWidget(toast_);

    auto* footerBar = new SheetFooter(this);
    signedOutNote_ = note(qs(ShareSheetModel::signedOutNote), NembitTypeSpec::footnote, footerBar);
    footerBar->row()->addWidget(signedOutNote_, 1);
    // When the signed-out note is hidden, this expanding space takes its room and keeps Done at
    // the right edge.
    footerBar->row()->addStretch(0);
    auto* done = button(QStringLiteral("Done"), NembitButtonStyle::Kind::quiet, QString(), footerBar);
    done->setShortcut(QKeySequence(Qt::Key_Escape));
    // The sheet does not close itself; it calls the function it was given, and does nothing when
    // that is empty.
    connect(done, &QAbstractButton::clicked, this, [this] {
        if (dismiss_) dismiss_();
    });
    done_ = done;
    footerBar->row()->addWidget(done);
    stack->addWidget(footerBar);

    // The direct call gives the widgets their first state without waiting for the model to change.
    modelChanged_ = model_->changed.connect([this] { render(); });
    render();
}

ShareSheet::~ShareSheet() = default;

// A widget gets a show event each time it is shown, so started_ limits the focus move and the
// loading of links to the first. It is set before either begins.
void ShareSheet::showEvent(QShowEvent* event) {
    NembitPaper::showEvent(event);
    if (started_) return;
    started_ = true;
    // The sheet opens on the tab it was opened for, "Email people" from Email.
    if (QAbstractButton* tab = tabs_->selectedButton()) tab->setFocus(Qt::OtherFocusReason);
    model_->loadLinks();
}

// Builds one checkable row per kind of content. Each row carries a pointer to its
// ShareContentSelection member, so one handler and one sync function serve them all. With three
// chat messages the rows are Summary, Decisions, To-dos, Questions asked (3) and Transcript, with
// four rules between them.
QWidget* ShareSheet::buildIncludeCard(QWidget* parent) {
    auto* cardContent = new QWidget;
    QVBoxLayout* rows = column(cardContent, 0);
    rows->setContentsMargins(16, 0, 16, 0);
    using Flag = bool ShareContentSelection::*;
    std::vector<std::pair<QString, Flag>> choices{
        {QStringLiteral("Summary"), &ShareContentSelection::includeSummary},
        {QStringLiteral("Decisions"), &ShareContentSelection::includeDecisions},
        {QStringLiteral("To-dos"), &ShareContentSelection::includeActionItems}};
    // The chat is looked at once, while building: without messages there is no row, and
    // includeChat cannot be changed from this card.
    if (!model_->chatMessages().empty())
        choices.emplace_back(QStringLiteral("Questions asked (%1)").arg(model_->chatMessages().size()),
                             &ShareContentSelection::includeChat);
    choices.emplace_back(QStringLiteral("Transcript"), &ShareContentSelection::includeTranscript);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) rows->addWidget(new NembitRule(0, cardContent));
        auto* label = new QWidget;
        auto* row = new QHBoxLayout(label);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* box = new QLabel(label);
        box->setObjectName(QStringLiteral("checkbox"));
        row->addWidget(box, 0, Qt::AlignVCenter);
        auto* title = new NembitText(choices[i].first, NembitTypeSpec::body, NembitTheme::ink(), label);
        title->setSingleLine(true);
        row->addWidget(title, 1, Qt::AlignVCenter);
        auto* rowButton = new PlainButton(label, cardContent);
        rowButton->setMinimumHeight(36);
        rowButton->setCheckable(true);
        rowButton->setAccessibleName(choices[i].first);
        const Flag flag = choices[i].second;
        // The button toggles its own checked state on a click, but the new value is worked out
        // from the model's selection. The sync function then sets the button from the model, so
        // the model decides if the two ever differ.
        connect(rowButton, &QAbstractButton::clicked, this, [this, flag] {
            ShareContentSelection selection = model_->selection();
            selection.*flag = !(selection.*flag);
            model_->setSelection(selection);
        });
        contentRows_.append(rowButton);
        rows->addWidget(rowButton);
    }
    // Each row's flag, in the order the rows stand.
    std::vector<Flag> flags;
    for (const auto& c : choices) flags.push_back(c.second);
    // The flags are copied into the function because choices ends with this method. Position i
    // must mean the same row in flags and contentRows_: index 3 is the chat with messages present,
    // and the transcript without.
    syncIncludeRows_ = [this, flags] {
        for (int i = 0; i < contentRows_.size(); ++i) {
            const bool on = model_->selection().*flags[std::size_t(i)];
            auto* button = contentRows_[i];
            button->setChecked(on);
            // The box is found by the object name given when the row was built; renaming one
            // without the other would leave the row with no mark. The pixel ratio keeps the mark
            // sharp on dense screens.
            if (auto* box = button->findChild<QLabel*>(QStringLiteral("checkbox")))
                box->setPixmap(NembitSymbol::pixmap(on ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                                                    on ? NembitTheme::ink().current() : NembitTheme::inkTertiary().current(),
                                                    18, devicePixelRatioF()));
        }
    };
    return new NembitCard(cardContent, 0, true, parent);
}

QWidget* ShareSheet::buildEmailSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    QVBoxLayout* c = column(section, 12);
    c->addWidget(new NembitSectionLabel(QStringLiteral("Recipients"), section));
    recipients_ = new QLineEdit(section);
    recipients_->setPlaceholderText(QStringLiteral("sam@example.com, alex@example.com"));
    recipients_->setAccessibleName(QStringLiteral("Recipients"));
    NembitFieldModifier::styleField(recipients_);
    // textEdited comes from the user's typing only, so the setText() in render() does not come
    // back here as an edit.
    connect(recipients_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_->setRecipientsText(ss(text));
    });
    c->addWidget(new NembitFieldModifier(recipients_, section));
    note_ = new NembitGrowingField(4, section, 2);
    note_->setPlaceholderText(QStringLiteral("Your own note (optional)"));
    note_->setAccessibleName(note_->placeholderText());
    NembitFieldModifier::styleField(note_);
    // textChanged would also report text set by code. render() never writes to this field, so
    // nothing echoes; writing to it there would need a guard like the one for the recipients.
    connect(note_, &QPlainTextEdit::textChanged, this, [this] { model_->setPersonalNote(ss(note_->toPlainText())); });
    c->addWidget(new NembitFieldModifier(note_, section));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    send_ = button(QStringLiteral("Send through nembit"), NembitButtonStyle::Kind::primary,
                   QStringLiteral("paperplane"), section);
    // These are the two captions render() switches between, so a change of wording has to be made
    // in both places.
    send_->setReservedCaptions({{QStringLiteral("Send through nembit"), QStringLiteral("paperplane")},
                                {QStringLiteral("Sending\u2026"), QStringLiteral("paperplane")}});
    connect(send_, &QAbstractButton::clicked, this, [this] { model_->sendThroughService(); });
    buttons->addWidget(send_);
    mail_ = button(QStringLiteral("Write it in ") + qs(PlatformWording::mailProgram), NembitButtonStyle::Kind::quiet,
                   QStringLiteral("envelope"), section);
    connect(mail_, &QAbstractButton::clicked, this, [this] { model_->writeInMail(); });
    buttons->addWidget(mail_);
    shareText_ = button(QStringLiteral("Share as text"), NembitButtonStyle::Kind::quiet,
                        QStringLiteral("square.and.arrow.up"), section);
    connect(shareText_, &QAbstractButton::clicked, this, [this] { shareAsText(); });
    buttons->addWidget(shareText_);
    buttons->addStretch(1);
    c->addLayout(buttons);
    emailNote_ = note(qs(ShareService::emailPrivacyNote()), NembitTypeSpec::footnote, section);
    c->addWidget(emailNote_);
    return section;
}

// Stacks three blocks: the options for a new link, the link just made, and the list of live links.
// The last two are shown by render() and renderLinks() only when they have something to hold.
QWidget* ShareSheet::buildLinkSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    QVBoxLayout* c = column(section, 20);

    auto* options = new QWidget(section);
    QVBoxLayout* o = column(options, 12);
    o->addWidget(new NembitSectionLabel(QStringLiteral("Private link options"), options));
    passcode_ = new QLineEdit(options);
    passcode_->setEchoMode(QLineEdit::Password);
    passcode_->setPlaceholderText(QStringLiteral("Passcode (optional)"));
    passcode_->setAccessibleName(passcode_->placeholderText());
    NembitFieldModifier::styleField(passcode_);
    // The passcode goes one way, from field to model; render() does not write it back.
    connect(passcode_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setPasscode(ss(text)); });
    o->addWidget(new NembitFieldModifier(passcode_, options));
    auto* expiry = new QHBoxLayout;
    expiry->setSpacing(8);
    expiry->addWidget(new NembitText(QStringLiteral("Expires"), NembitTypeSpec::callout, NembitTheme::inkSecondary(),
                                     options));
    // Each lifetime adds one entry to both expiryTags_ and expiryButtons_, so the same index names
    // the same choice in each. The days property is what render() compares with the model to find
    // the chosen tag.
    for (const int days : ShareLifetime::choices) {
        auto* tag = new NembitTag(qs(ShareLifetime::label(days)), std::nullopt, false, std::nullopt, options);
        auto* tagButton = new PlainButton(tag, options);
        NembitAccessibility::setSelected(tagButton, false);
        tagButton->setAccessibleName(qs(ShareLifetime::label(days)));
        connect(tagButton, &QAbstractButton::clicked, this, [this, days] { model_->setExpiryDays(days); });
        tag->setProperty("days", days);
        expiryTags_.append(tag);
        expiryButtons_.append(tagButton);
        expiry->addWidget(tagButton);
    }
    expiry->addStretch(1);
    o->addLayout(expiry);
    makeLink_ = button(QStringLiteral("Make a private link"), NembitButtonStyle::Kind::primary,
                       QStringLiteral("link.badge.plus"), options);
    makeLink_->setReservedCaptions({{QStringLiteral("Make a private link"), QStringLiteral("link.badge.plus")},
                                    {QStringLiteral("Making the link\u2026"), QStringLiteral("link.badge.plus")}});
    connect(makeLink_, &QAbstractButton::clicked, this, [this] { model_->makeLink(); });
    o->addWidget(makeLink_, 0, Qt::AlignLeft);
    c->addWidget(options);

    createdBlock_ = new QWidget(section);
    QVBoxLayout* made = column(createdBlock_, 8);
    made->addWidget(new NembitSectionLabel(QStringLiteral("Your private link"), createdBlock_));
    createdText_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::ink(), createdBlock_);
    createdText_->setWordWrap(true);
    createdText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    createdText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    made->addWidget(new NembitCard(createdText_, 12, true, createdBlock_));
    auto* madeRow = new QHBoxLayout;
    madeRow->setSpacing(8);
    auto* copy = button(QStringLiteral("Copy link"), NembitButtonStyle::Kind::quiet, QStringLiteral("doc.on.doc"),
                        createdBlock_);
    copy->setObjectName(QStringLiteral("copyLink"));
    // The handler goes to the model, which holds the link, and does not read the label's text.
    connect(copy, &QAbstractButton::clicked, this, [this] { model_->copiedCreatedLink(); });
    madeRow->addWidget(copy);
    sendLink_ = button(QStringLiteral("Send link"), NembitButtonStyle::Kind::quiet, QStringLiteral("square.and.arrow.up"),
                       createdBlock_);
    connect(sendLink_, &QAbstractButton::clicked, this, [this] { model_->sendLinkByMail(); });
    madeRow->addWidget(sendLink_);
    madeRow->addStretch(1);
    made->addLayout(madeRow);
    made->addWidget(note(qs(ShareService::linkPrivacyNote), NembitTypeSpec::callout, createdBlock_));
    c->addWidget(createdBlock_);

    linksBlock_ = new QWidget(section);
    QVBoxLayout* links = column(linksBlock_, 8);
    links->addWidget(new NembitSectionLabel(QStringLiteral("Your private links"), linksBlock_));
    auto* list = new QWidget(linksBlock_);
    // Only the layout is kept as a member; renderLinks() reaches the widget around it through
    // parentWidget() when it makes new rows.
    linksColumn_ = column(list, 0);
    links->addWidget(list);
    c->addWidget(linksBlock_);
    return section;
}

// Brings the whole sheet in line with the model and may run at any model change, so repeated calls
// must be harmless. Steps that would disturb the user or start a loop compare before they write:
// the recipients, the list of links, the alert and the toast.
void ShareSheet::render() {
    const ShareSheetModel& m = *model_;
    const bool signedIn = m.isSignedIn();
    const bool email = m.mode() == ShareSheetModel::Mode::email;
    tabs_->setSelection(int(m.mode()));
    emailSection_->setVisible(email);
    linkSection_->setVisible(!email);
    if (syncIncludeRows_) syncIncludeRows_();
    // The link being made seals the rows as they stand.
    for (auto* row : contentRows_) row->setEnabled(!m.isMakingLink());

    // Setting the text moves the cursor to the end, so it is done only when the model holds
    // something else. While the user types, the two already agree and the cursor stays where it
    // is.
    if (ss(recipients_->text()) != m.recipientsText()) recipients_->setText(qs(m.recipientsText()));
    // Sending through the service needs a signed-in user, so its button and privacy note go when
    // signed out and the footer's note appears. The mail and text buttons are left alone and stay
    // available.
    send_->setVisible(signedIn);
    send_->setEnabled(!m.isWorking());
    send_->setText(m.isWorking() ? QStringLiteral("Sending\u2026") : QStringLiteral("Send through nembit"));
    emailNote_->setVisible(signedIn);
    signedOutNote_->setVisible(!signedIn);

    for (int i = 0; i < expiryTags_.size(); ++i) {
        // An expiry that matches none of the offered choices leaves every tag unselected.
        const bool chosen = expiryTags_[i]->property("days").toInt() == m.expiryDays();
        expiryTags_[i]->setSelected(chosen);
        NembitAccessibility::setSelected(expiryButtons_[i], chosen);
    }
    // Unlike Send, this button stays visible when signed out and is only disabled. Both buttons
    // follow the same isWorking(), so either kind of work blocks the other, and the caption of the
    // one on the hidden tab changes unseen.
    makeLink_->setEnabled(signedIn && !m.isWorking());
    makeLink_->setText(m.isWorking() ? QStringLiteral("Making the link\u2026") : QStringLiteral("Make a private link"));

    createdBlock_->setVisible(m.createdLink().has_value());
    if (m.createdLink()) {
        createdText_->setPlainText(qs(m.createdLink()->url));
        // Sending is offered only for an address that parses under strict rules; Copy link stays,
        // whatever the address looks like.
        sendLink_->setVisible(QUrl(qs(m.createdLink()->url), QUrl::StrictMode).isValid());
    }
    renderLinks();
    renderAlert();
    if (toast_->toast() != m.toast()) toast_->setToast(m.toast());
}

// Rebuilds the rows of live links, but only when the list differs from the one last shown.
void ShareSheet::renderLinks() {
    const auto live = model_->liveLinks();
    linksBlock_->setVisible(!live.empty());
    // render() runs at every model change, typing included. Without this return the rows would be
    // replaced each time, and a button in them would lose its focus or a press under way.
    if (live == shownLinks_) return;
    shownLinks_ = live;
    // The old buttons are about to go, so the pointers to them are dropped first.
    turnOffButtons_.clear();
    // takeAt() hands over the layout item but not the widget in it, so each is disposed of
    // separately. The widget goes through deleteLater() because this may run inside a click on one
    // of its own buttons. An emptied layout returns null and ends the loop.
    while (QLayoutItem* item = linksColumn_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    QWidget* list = linksColumn_->parentWidget();
    auto* top = new QWidget(list);
    top->setFixedHeight(1);
    // Without this the widget would not paint its background, and the line coloured through the
    // palette would not show.
    top->setAutoFillBackground(true);
    QPalette palette = top->palette();
    palette.setColor(QPalette::Window, NembitTheme::ink().current());
    top->setPalette(palette);
    linksColumn_->addWidget(top);
    for (const auto& record : live) {
        auto* row = new QWidget(list);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 12, 0, 12);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new NembitText(qs(record.title), NembitTypeSpec::body, NembitTheme::ink(), row);
        // As in the header, the title is shown as typed and never read as rich text.
        title->setTextFormat(Qt::PlainText);
        texts->addWidget(title);
        texts->addWidget(note(record.hasPasscode ? QStringLiteral("Passcode protected") : QStringLiteral("No passcode"),
                              NembitTypeSpec::footnote, row));
        // A record can be live without its address being at hand. Its row then carries this note
        // in place of a Copy button, and can still be turned off.
        if (!record.link) texts->addWidget(note(qs(ShareService::linkNotKeptNote()), NembitTypeSpec::footnote, row));
        line->addLayout(texts, 1);
        line->addSpacing(8);
        if (record.link) {
            auto* copy = new NembitCopyButton(qs(*record.link), QStringLiteral("Copy"), QStringLiteral("Link copied"),
                                              true, {}, Clock::system(), row);
            line->addWidget(copy);
        }
        auto* off = button(QStringLiteral("Turn off\u2026"), NembitButtonStyle::Kind::destructive, QString(), row);
        // The record is captured by value, since the list it comes from ends with this method and
        // the click comes later.
        connect(off, &QAbstractButton::clicked, this, [this, record] { model_->askToTurnOff(record); });
        turnOffButtons_.append(off);
        line->addWidget(off);
        linksColumn_->addWidget(row);
        linksColumn_->addWidget(new NembitRule(0, list));
    }
}

// Keeps the confirmation box in step with the model's revoking record: a record without a box
// opens one, a box without a record is closed, and otherwise nothing happens.
void ShareSheet::renderAlert() {
    const auto& revoking = model_->revoking();
    if (!revoking) {
        // done() emits finished at once, so the handler below runs within this call, clears alert_
        // and takes the cancel path.
        if (alert_) alert_->done(QMessageBox::Cancel);
        return;
    }
    // A render while the question is open must not put a second box over the first.
    if (alert_) return;
    auto* alert = new QMessageBox(this);
    NembitAlert::setTexts(alert, QStringLiteral("Turn off this private link?"),
                          QStringLiteral("Anyone holding the link to \u201C") + qs(revoking->title) +
                              QStringLiteral("\u201D will no longer be able to open it. It cannot be turned back on; "
                                             "you can make a new link."));
    alert->setIcon(QMessageBox::Warning);
    auto* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    auto* off = alert->addButton(QStringLiteral("Turn off"), QMessageBox::DestructiveRole);
    // Cancel answers both Return and Escape, so turning off a link for good takes a deliberate
    // choice of the other button.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The pointer is set before the box opens, so a render from then on finds it. The box deletes
    // itself on closing, which is why the handler has to clear the pointer.
    alert_ = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert, off] {
        // Only a press of Turn off confirms; Escape, Cancel and a close from renderAlert() all
        // count as cancelling.
        const bool confirmed = alert->clickedButton() == off;
        // Cleared before the model is told, because the model's change can call render() again,
        // and renderAlert() must not call done() on a box that is already finishing.
        alert_ = nullptr;
        if (confirmed) model_->confirmTurnOff();
        else model_->cancelTurnOff();
    });
    // open() returns at once, unlike exec(), so render() can finish and the answer arrives through
    // the handler above.
    alert->open();
}

void ShareSheet::shareAsText() {
    // The desktop has no share menu: the text goes on the clipboard or into a file.
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy the text"));
    QAction* save = menu.addAction(QStringLiteral("Save as a text file\u2026"));
    // The menu opens at the button's lower left corner. exec() waits for a choice and returns null
    // when the menu is dismissed, which matches neither action, so nothing is done.
    QAction* chosen = menu.exec(shareText_->mapToGlobal(QPoint(0, shareText_->height())));
    if (chosen == copy) copySharedText();
    else if (chosen == save) {
        const QString suggested =
            SaveFolder::suggest(qs(ExportFileName::make(model_->recording())) + QStringLiteral(".txt"));
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the notes"), suggested,
                                                          QStringLiteral("Plain text (*.txt)"));
        SaveFolder::remember(path);
        // A cancelled dialog gives an empty path, and then no file is written and no toast
        // appears.
        if (!path.isEmpty()) saveSharedText(path);
    }
}

void ShareSheet::copySharedText() {
    QApplication::clipboard()->setText(qs(model_->sharedText()));
    model_->setToast(Toast{"Copied the notes as text.", Toast::Kind::success});
}

// The text is built inside the try block along with the writing, so a failure in either becomes a
// toast with the exception's message. Letting it escape would send it through Qt's event handling,
// which does not support exceptions.
void ShareSheet::saveSharedText(const QString& path) {
    try {
        writeFileAtomically(path.toStdString(), model_->sharedText());
        model_->setToast(Toast{"Saved the notes as text.", Toast::Kind::success});
    } catch (const std::exception& e) {
        model_->setToast(Toast{e.what(), Toast::Kind::failure});
    }
}

} // namespace nembit
