/*
 * Draws the sync settings from the model and turns clicks into calls on it. A change signalled by
 * the model runs rebuild, which drops the old content, builds one of four layouts and then lets
 * followSheet open, update or close the two sheets. The builders keep almost no state of their
 * own: they read the model and connect their buttons to it. The recovery key field is carried from
 * one rebuild to the next, so it is handled apart from the rest. Removing a device, emptying the
 * removed list and turning sync off go through a confirmation first.
 */
#include "ui/sync/SyncSettingsSection.h"

#include "sync/account/SyncWording.h"
#include "sync/crypto/SyncDevice.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/SettingsButtons.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsFields.h"
#include "ui/settings/SettingsNote.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsSection.h"
#include "ui/sync/SyncDeviceLabel.h"
#include "ui/sync/SyncRecoveryKeyView.h"
#include "ui/sync/SyncSafetyCodeView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace nembit {

using settingsFields::q;

namespace {

// The button has no parent yet, so the caller must put it into a container. The name becomes its
// object name, by which findChild can reach it.
NembitButton* button(std::string_view title, NembitButtonStyle::Kind kind, const char* name) {
    auto* b = new NembitButton(q(title), {kind, true});
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A range of 0 to 0 makes Qt show a moving bar with no percentage. A width of 0 sets no fixed
// width and leaves it to the layout, as buildWaiting does.
QProgressBar* busy(int width = 32) {
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    if (width > 0) bar->setFixedWidth(width);
    return bar;
}

SettingsNote* alertNote(const std::string& text) {
    auto* note = new SettingsNote(q(text), NembitTheme::warn());
    note->setObjectName(QStringLiteral("syncAlert"));
    return note;
}

} // namespace

// The key field is made once, here, and has no parent until a layout takes it in. The first
// rebuild comes last because it needs the column and the field to exist.
SyncSettingsSection::SyncSettingsSection(SyncAccount& account, Clock& clock, AudioArchiver* archiver,
                                         QWidget* parent)
    : QWidget(parent), model_(account, clock, archiver), clock_(clock) {
    setObjectName(QStringLiteral("syncSettingsSection"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    keyField_ = new QLineEdit;
    keyField_->setObjectName(QStringLiteral("syncRecoveryKeyField"));
    keyField_->setPlaceholderText(q(SyncSettingsModel::keyFieldPlaceholder));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    keyField_->setFont(mono);
    styledSettingsTextField(keyField_, 340);
    // textEdited reports only what the user types, so the setText in rebuild does not come back in
    // here.
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A keystroke only changes whether the key can be sent; the card stays as it is.
        typing_ = true;
        // The flag must be up around this call: if the model signals a change during it, rebuild
        // returns at once and the field keeps its focus and cursor.
        model_.setRecoveryKeyEntry(text.toStdString());
        typing_ = false;
        // The button is updated by hand because the rebuild was skipped. The pointer is null
        // before a join button was first made and after the last one was deleted.
        if (joinButton_) joinButton_->setEnabled(model_.joinCard().joinEnabled);
    });
    // The connection is kept so that the destructor can cut it before the model is closed.
    modelChanged_ = model_.changed.connect([this] { rebuild(); });
    rebuild();
}

SyncSettingsSection::~SyncSettingsSection() {
    // Nothing is drawn again while the section goes: its parent may be going too.
    modelChanged_.disconnect();
    // By now the signal is cut, so a change made while closing cannot start a rebuild in a
    // half-destroyed section.
    model_.close();
    // In a layout without the key row the field has no parent and nothing else would delete it.
    // With a parent, it goes with the row that holds it, and deleting it here as well would be a
    // mistake.
    if (keyField_ && !keyField_->parent()) delete keyField_;
}

void SyncSettingsSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Tells the model the section is on screen; hideEvent takes it back, so the two calls must
    // stay paired.
    model_.setVisible(true);
}

// Runs both when another tab covers the section and when the whole window is hidden. In the first
// case the window is still visible and a half-typed key is kept for the user's return.
void SyncSettingsSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_.setVisible(false);
    // The window itself went (not only this tab): the settings window lives on, so a typed key would too.
    if (!window()->isVisible()) model_.forgetTypedKey();
}

// Replaces the whole content rather than patching it, so what is drawn cannot lag behind the
// model. The order matters: note the focus and cursor, take out the key field, drop the old
// content, build the new, put the focus back, then see to the sheets.
void SyncSettingsSection::rebuild() {
    if (typing_) return;
    // The key field lives on across rebuilds so typing keeps its place.
    const bool focused = keyField_->hasFocus();
    // Read before the field is touched, since losing its parent takes the focus and setText moves
    // the cursor.
    const int cursor = keyField_->cursorPosition();
    // Must come before the old content is deleted: as a child of it, the field would be destroyed
    // too.
    keyField_->setParent(nullptr);
    // The model's entry is the one that counts, for instance after it forgot a typed key. Equal
    // text is left alone because setText would also clear the undo history.
    if (keyField_->text().toStdString() != model_.recoveryKeyEntry())
        keyField_->setText(QString::fromStdString(model_.recoveryKeyEntry()));
    if (content_) {
        // Hidden at once so that old and new content never show together, but deleted later: the
        // rebuild may have been started by a click on a button in this very content, whose handler
        // is still running.
        content_->hide();
        content_->deleteLater();
    }
    switch (model_.layout()) {
    case SyncSettingsModel::Layout::off:
        content_ = buildOff();
        break;
    case SyncSettingsModel::Layout::mustJoin:
        content_ = buildMustJoin();
        break;
    case SyncSettingsModel::Layout::waitingForApproval:
        content_ = buildWaiting();
        break;
    // This layout is a stack of several sections, so it gets a plain container that buildOn fills.
    case SyncSettingsModel::Layout::on: {
        content_ = new QWidget;
        auto* column = new QVBoxLayout(content_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(20);
        buildOn(column);
        break;
    }
    }
    column_->addWidget(content_);
    // Only a layout that placed the field gives it a parent. Without this test, focus would go to
    // a field that is not on the sheet.
    if (focused && keyField_->parent()) {
        keyField_->setFocus();
        keyField_->setCursorPosition(cursor);
    }
    // Runs after each full rebuild, whichever layout was built, as the sheets depend on the
    // model's approval and key and not on the layout.
    followSheet();
}

QWidget* SyncSettingsSection::buildOff() {
    auto* section = new SettingsSection(q(SyncWording::sectionTitle), q(model_.notice()));
    section->add(new SettingsNote(q(SyncWording::explanation), NembitTheme::ink()));
    if (model_.message()) section->add(alertNote(*model_.message()));
    auto* buttons = new SettingsButtons;
    auto* turnOn = button(SyncWording::turnOnTitle, NembitButtonStyle::Kind::primary, "syncTurnOn");
    // The model decides when turning on is possible; the button takes its state anew at each
    // rebuild, and the bar beside it shows work in progress.
    turnOn->setEnabled(model_.turnOnEnabled());
    connect(turnOn, &QAbstractButton::clicked, this, [this] { model_.turnOn(); });
    buttons->add(turnOn);
    if (model_.isWorking()) buttons->add(busy());
    section->add(buttons);
    return section;
}

// The card is read once and says which of the key row and the three buttons appear, so that they
// all follow from the same state.
QWidget* SyncSettingsSection::buildMustJoin() {
    const auto card = model_.joinCard();
    auto* section = new SettingsSection(q(SyncWording::mustJoinTitle), q(model_.notice()));
    section->add(new SettingsNote(q(SyncWording::mustJoinMessage), NembitTheme::ink()));
    // Placing the field in the row gives it a parent again, which rebuild later checks before it
    // restores the focus.
    if (card.keyField) section->add(new SettingsRow(q(SyncSettingsModel::keyFieldTitle), std::nullopt, keyField_));
    if (model_.message()) section->add(alertNote(*model_.message()));
    auto* buttons = new SettingsButtons;
    if (card.approveButton) {
        auto* ask = button(SyncWording::approveFromAnotherDevice, NembitButtonStyle::Kind::primary, "syncRequestToJoin");
        ask->setEnabled(!model_.isWorking());
        connect(ask, &QAbstractButton::clicked, this, [this] { model_.requestToJoin(); });
        buttons->add(ask);
    }
    if (card.enterKeyButton) {
        auto* enter = button(SyncWording::enterRecoveryKey, NembitButtonStyle::Kind::quiet, "syncEnterRecoveryKey");
        connect(enter, &QAbstractButton::clicked, this, [this] { model_.enterRecoveryKey(); });
        buttons->add(enter);
    }
    if (card.joinButton) {
        auto* join = button(SyncSettingsModel::joinWithKeyTitle, NembitButtonStyle::Kind::quiet, "syncJoinWithKey");
        join->setEnabled(card.joinEnabled);
        // Remembered so that typing can switch the button on and off without a rebuild.
        joinButton_ = join;
        connect(join, &QAbstractButton::clicked, this, [this] { model_.joinWithRecoveryKey(); });
        buttons->add(join);
    }
    if (model_.isWorking()) buttons->add(busy());
    section->add(buttons);
    return section;
}

// Goes through three stages: no code yet, with a wide moving bar; a code to compare, with the two
// answers; and a confirmed code, with a note and only Cancel left.
QWidget* SyncSettingsSection::buildWaiting() {
    auto* section = new SettingsSection(q(SyncSettingsModel::waitingTitle), q(model_.notice()));
    section->add(new SettingsNote(q(model_.waitingNote()), NembitTheme::ink()));
    if (const auto code = model_.waitingCode()) {
        auto* digits = new SyncSafetyCodeView(*code);
        digits->digits()->setObjectName(QStringLiteral("syncJoinCode"));
        section->add(digits);
        if (model_.joinConfirmed())
            section->add(new SettingsNote(q(SyncWording::joinConfirmed), NembitTheme::inkSecondary()));
    } else {
        section->add(busy(0));
    }
    if (model_.message()) section->add(alertNote(*model_.message()));
    auto* buttons = new SettingsButtons;
    // Asked only between the arrival of the code and the answer, so the user cannot answer before
    // there is a code or confirm it twice.
    if (model_.waitingCode() && !model_.joinConfirmed()) {
        auto* yes = button(SyncWording::confirmMatch, NembitButtonStyle::Kind::primary, "syncConfirmMatch");
        auto* no = button(SyncWording::codesDoNotMatch, NembitButtonStyle::Kind::destructive, "syncCodesDiffer");
        connect(yes, &QAbstractButton::clicked, this, [this] { model_.confirmJoinCode(); });
        // A code that differs ends the request just as Cancel does.
        connect(no, &QAbstractButton::clicked, this, [this] { model_.cancelJoin(); });
        buttons->add(yes);
        buttons->add(no);
    }
    auto* cancel = button("Cancel", NembitButtonStyle::Kind::quiet, "syncCancelJoin");
    connect(cancel, &QAbstractButton::clicked, this, [this] { model_.cancelJoin(); });
    buttons->add(cancel);
    section->add(buttons);
    return section;
}

// Fills the column from top to bottom: the library question if it is open, the status, requests
// from other devices if there are some, the device list, and the removed items if the model shows
// them.
void SyncSettingsSection::buildOn(QVBoxLayout* column) {
    if (model_.showsLibraryQuestion()) {
        auto* question = new SettingsSection(q(SyncWording::libraryQuestionTitle));
        question->add(new SettingsNote(q(model_.libraryQuestionMessage()), NembitTheme::ink()));
        auto* answers = new SettingsButtons;
        auto* keepOff = button(SyncWording::libraryQuestionKeepOff, NembitButtonStyle::Kind::quiet, "syncKeepOff");
        auto* add = button(SyncWording::libraryQuestionAdd, NembitButtonStyle::Kind::quiet, "syncAddToAccount");
        connect(keepOff, &QAbstractButton::clicked, this, [this] { model_.keepLibraryOff(); });
        connect(add, &QAbstractButton::clicked, this, [this] { model_.addLibraryToAccount(); });
        answers->add(keepOff);
        answers->add(add);
        question->add(answers);
        column->addWidget(question);
    }

    auto* status = new SettingsSection(q(SyncWording::sectionTitle), q(model_.notice()));
    QWidget* control;
    // While a sync runs, the bar takes the place of the button, so a second one cannot be started
    // from here.
    if (model_.isSyncing()) {
        control = busy();
    } else {
        auto* syncNow = button(SyncSettingsModel::syncNowTitle, NembitButtonStyle::Kind::quiet, "syncNow");
        connect(syncNow, &QAbstractButton::clicked, this, [this] { model_.syncNow(); });
        control = syncNow;
    }
    status->add(new SettingsRow(q(SyncSettingsModel::statusTitle), q(model_.statusSubtitle()), control));
    for (const auto& note : model_.statusNotes()) {
        if (note.alert) {
            status->add(alertNote(note.text));
            // Alerts get the warning style and their own object name; the other notes fall through
            // to the quiet style below.
            continue;
        }
        auto* quiet = new SettingsNote(q(note.text), NembitTheme::inkSecondary());
        quiet->setObjectName(QStringLiteral("syncNote"));
        status->add(quiet);
    }
    column->addWidget(status);

    const auto pending = model_.pendingDevices();
    if (!pending.empty()) {
        auto* requests = new SettingsSection(q(SyncWording::approvalTitle), q(SyncWording::approvalMessage));
        for (std::size_t i = 0; i < pending.size(); ++i) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(16, 12, 16, 12);
            line->setSpacing(12);
            line->addWidget(new SyncDeviceLabel(pending[i], false), 1);
            line->addSpacing(8);
            auto* decline = button("Decline", NembitButtonStyle::Kind::quiet, "syncDecline");
            auto* approve = button("Approve", NembitButtonStyle::Kind::primary, "syncApprove");
            // The device is copied into the handler, because the list is a local that is gone by
            // the time of a click.
            connect(decline, &QAbstractButton::clicked, this, [this, d = pending[i]] { model_.decline(d); });
            connect(approve, &QAbstractButton::clicked, this, [this, d = pending[i]] { model_.approve(d); });
            line->addWidget(decline);
            line->addWidget(approve);
            requests->add(row);
            // Lines go between rows only: with three requests they follow rows 0 and 1, and row 2
            // has none, as 2 + 1 is not less than 3.
            if (i + 1 < pending.size()) requests->add(new NembitRule(0));
        }
        column->addWidget(requests);
    }

    auto* devices = new SettingsSection(q(SyncSettingsModel::devicesTitle));
    const auto rows = model_.deviceRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 12, 16, 12);
        line->setSpacing(12);
        line->addWidget(new SyncDeviceLabel(rows[i].device, rows[i].isThisDevice), 1);
        line->addSpacing(8);
        auto* remove = button(SyncSettingsModel::removeTitle, NembitButtonStyle::Kind::destructive, "syncRemoveDevice");
        // The handlers hold the id and not the row. The question belongs to the section, so a
        // rebuild that replaces this row while it is open does not disturb the answer.
        connect(remove, &QAbstractButton::clicked, this, [this, id = rows[i].device.deviceId] {
            SettingsConfirmation::ask(this, q(SyncWording::removeDeviceTitle), q(SyncWording::removeDeviceMessage),
                                      q(SyncSettingsModel::removeTitle), [this, id] { model_.removeDevice(id); });
        });
        line->addWidget(remove);
        devices->add(row);
        if (i + 1 < rows.size()) devices->add(new NembitRule(0));
    }
    auto* buttons = new SettingsButtons;
    auto* turnOff = button(SyncSettingsModel::turnOffButtonTitle, NembitButtonStyle::Kind::destructive, "syncTurnOff");
    connect(turnOff, &QAbstractButton::clicked, this, [this] { confirmTurnOff(); });
    buttons->add(turnOff);
    devices->add(buttons);
    column->addWidget(devices);

    if (model_.showsRemoved()) column->addWidget(buildRemoved());
}

// Each removed item gets a restore button, audio with no such item gets one row with its size and
// no button, and "Empty" comes last.
QWidget* SyncSettingsSection::buildRemoved() {
    auto* removed = new SettingsSection(q(SyncWording::removedTitle), q(SyncWording::removedByExplanation));
    removed->setObjectName(QStringLiteral("syncRemoved"));
    for (const auto& row : model_.removedRows()) {
        auto* restore = button(SyncSettingsModel::restoreTitle, NembitButtonStyle::Kind::quiet, "syncRestore");
        // Holds a copy of the entry, so the handler does not depend on the model's list staying as
        // it was.
        connect(restore, &QAbstractButton::clicked, this, [this, entry = row.entry] { model_.restore(entry); });
        removed->add(new SettingsRow(QString::fromStdString(row.entry.title), QString::fromStdString(row.subtitle),
                                     restore));
        // Drawn after the last row too, since the loose audio row or the buttons always follow.
        removed->add(new NembitRule(0));
    }
    if (const auto loose = model_.looseAudioRow())
        removed->add(new SettingsRow(QString::fromStdString(loose->title), QString::fromStdString(loose->size)));
    auto* buttons = new SettingsButtons;
    auto* empty = button(SyncSettingsModel::emptyTitle, NembitButtonStyle::Kind::destructive, "syncEmptyRemoved");
    connect(empty, &QAbstractButton::clicked, this, [this] { confirmEmpty(); });
    buttons->add(empty);
    removed->add(buttons);
    return removed;
}

// Nothing is emptied until the user agrees; the model is called from the confirmation's callback.
void SyncSettingsSection::confirmEmpty() {
    SettingsConfirmation::ask(this, q(SyncWording::emptyRemovedTitle), q(SyncWording::emptyRemovedMessage),
                              q(SyncSettingsModel::emptyTitle), [this] { model_.emptyRemoved(); });
}

void SyncSettingsSection::confirmTurnOff() {
    SettingsConfirmation::ask(this, q(SyncWording::turnOffTitle), q(SyncWording::turnOffMessage),
                              QStringLiteral("Turn off"), [this] { model_.turnOff(); });
}

// Brings the two sheets in line with the model. Each opens when its value appears and is finished
// when the value goes, so running this again with nothing changed opens no second sheet.
void SyncSettingsSection::followSheet() {
    const auto& approval = model_.approval();
    if (approval && !approvalSheet_) {
        approvalSheet_ = new SyncApprovalSheet({[this] { model_.confirmApproval(); }, [this] { model_.declineApproval(); }},
                                               this);
        // The sheet deletes itself on closing and the guarded pointer then turns null, which lets
        // a later approval open a fresh one.
        approvalSheet_->setAttribute(Qt::WA_DeleteOnClose);
        // open returns at once, unlike exec, so the rebuild that led here can end while the sheet
        // is up.
        approvalSheet_->open();
    }
    // Runs for a new sheet and an open one alike, so the title, the code and the working state
    // follow each change.
    if (approval) {
        approvalSheet_->present(model_.approvalTitle(), approval->code, model_.isWorking());
    } else if (approvalSheet_) {
        approvalSheet_->finish();
    }

    const auto& key = model_.recoveryKeyToShow();
    if (key && !sheet_) {
        // The key is handed over when the sheet is made and not updated afterwards. Saying it is
        // saved only tells the model.
        sheet_ = new SyncRecoveryKeyView(QString::fromStdString(*key), clock_, [this] { model_.recoveryKeySaved(); },
                                         this);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->open();
    } else if (!key && sheet_) {
        // Reached once the model has no key left to show; until then rebuilds leave the open sheet
        // alone.
        sheet_->finish();
    }
}

} // namespace nembit
