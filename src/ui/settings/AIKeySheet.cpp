/*
 * Builds the dialog for entering one key and drives its save through the callback given at
 * construction. The save button and the Return key both run trySave, which locks the sheet and
 * hands the text on. The callback's immediate result says whether an answer will follow, and that
 * answer comes back through saveAnswered. The saving_ flag ties these steps together, since it
 * blocks a second save and keeps the button off.
 */
#include "ui/settings/AIKeySheet.h"

#include "settings/AIModelsModel.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace nembit {

AIKeySheet::AIKeySheet(const KeyTarget& target, Save save, QWidget* parent)
    : QDialog(parent), target_(target), saveKey_(std::move(save)) {
    setObjectName(QStringLiteral("aiKeySheet"));
    setWindowModality(Qt::WindowModal);
    const QString title = QString::fromStdString(AIModelsModel::sheetTitle(target));
    setWindowTitle(title);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(new NembitText(title, NembitTypeSpec::title3, NembitTheme::ink()));

    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(8);
    field_ = new QLineEdit;
    field_->setEchoMode(QLineEdit::Password);
    field_->setAccessibleName(QString::fromStdString(AIModelsModel::fieldLabel(target)));
    field_->setPlaceholderText(QStringLiteral("Paste your key"));
    NembitFieldModifier::styleField(field_);
    fieldColumn->addWidget(new NembitFieldModifier(field_));
    explanation_ = new NembitText(QString::fromStdString(AIModelsModel::explanation(target)), NembitTypeSpec::footnote,
                                  NembitTheme::inkSecondary());
    explanation_->setWordWrap(true);
    fieldColumn->addWidget(explanation_);
    link_ = new NembitButton(QString::fromStdString(AIModelsModel::linkTitle(target)),
                             {NembitButtonStyle::Kind::quiet, true});
    const QUrl page(QString::fromStdString(target.keyPageURL()));
    connect(link_, &QAbstractButton::clicked, this, [page] { QDesktopServices::openUrl(page); });
    fieldColumn->addWidget(link_, 0, Qt::AlignLeft);
    column->addLayout(fieldColumn);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true});
    save_ = new NembitButton(QStringLiteral("Save and test"), {NembitButtonStyle::Kind::primary, true});
    save_->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(save_, &QAbstractButton::clicked, this, [this] { trySave(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { trySave(); });
    // Text made only of spaces counts as empty, so "   " leaves the button off while " k " turns
    // it on.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { save_->setEnabled(!saving_ && !text.trimmed().isEmpty()); });
}

// Return gets here even while the button is disabled, so the button's conditions are tested again.
void AIKeySheet::trySave() {
    if (saving_ || !saveKey_ || field_->text().trimmed().isEmpty()) return;
    // Locked before the call because the answer may arrive inside saveKey_; locking afterwards
    // would leave the sheet locked with nothing to release it.
    setSaving(true);
    // Cancel stays usable during a save, so the sheet may be gone when the answer comes; the
    // QPointer is null by then and the answer is dropped.
    const QPointer<AIKeySheet> sheet(this);
    // The text goes on as typed, untrimmed. A false result means the save was not taken, so the
    // sheet is unlocked here.
    if (!saveKey_(field_->text(), [sheet](bool stored) {
            if (sheet) sheet->saveAnswered(stored);
        }))
        setSaving(false);
}

// Read-only keeps the typed text visible and intact during the save. On unlocking, the button's
// state is worked out from the text again.
void AIKeySheet::setSaving(bool saving) {
    saving_ = saving;
    field_->setReadOnly(saving);
    save_->setText(saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save and test"));
    save_->setEnabled(!saving && !field_->text().trimmed().isEmpty());
}

void AIKeySheet::saveAnswered(bool stored) {
    setSaving(false);
    // The unlock above comes first, so the user can correct the text as soon as the field has
    // focus.
    if (!stored) return field_->setFocus();
    field_->clear();
    accept();
}

void AIKeySheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
