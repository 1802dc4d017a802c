#include "ui/sync/SyncRecoveryKeyView.h"

#include "base/AtomicFile.h"
#include "sync/account/SyncWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/SettingsFields.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPointer>
#include <QVBoxLayout>

namespace nembit {

using settingsFields::q;

SyncRecoveryKeyView::SyncRecoveryKeyView(const QString& key, Clock& clock, std::function<void()> saved,
                                         QWidget* parent)
    : QDialog(parent), text_(key), clock_(clock), onSaved_(std::move(saved)) {
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("syncRecoveryKeySheet"));
    setFixedWidth(520 + 48);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto text = [](std::string_view words, const NembitTypeSpec& spec, const NembitDynamicColour& colour) {
        auto* view = new NembitText(q(words), spec, colour);
        view->setWordWrap(true);
        return view;
    };
    column->addWidget(text(SyncWording::recoveryKeyTitle, NembitTypeSpec::title3, NembitTheme::ink()));
    column->addWidget(text(SyncWording::recoveryKeyWarning, NembitTypeSpec::callout, NembitTheme::ink()));
    key_ = new NembitText(QString::fromStdString(SyncWording::groupedKey(key.toStdString())),
                          NembitTypeSpec::monoLarge, NembitTheme::ink());
    key_->setAccessibleName(QStringLiteral("Recovery key"));
    key_->setWordWrap(true);
    key_->setObjectName(QStringLiteral("syncRecoveryKey"));
    key_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(key_);
    column->addWidget(text(SyncWording::recoveryKeyShownOnce, NembitTypeSpec::footnote, NembitTheme::inkSecondary()));
    auto* buttons = new QHBoxLayout;
    copy_ = new NembitButton(QStringLiteral("Copy"), {NembitButtonStyle::Kind::quiet, true});
    save_ = new NembitButton(QStringLiteral("Save"), {NembitButtonStyle::Kind::quiet, true});
    saved_ = new NembitButton(q(SyncWording::recoveryKeySaved), {NembitButtonStyle::Kind::primary, true});
    buttons->addWidget(copy_);
    buttons->addWidget(save_);
    buttons->addStretch(1);
    buttons->addWidget(saved_);
    column->addLayout(buttons);
    connect(copy_, &QAbstractButton::clicked, this, [this] { copy(); });
    connect(save_, &QAbstractButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save"),
                                                          QStringLiteral("nembit recovery key.txt"),
                                                          QStringLiteral("Plain text (*.txt)"));
        if (!path.isEmpty()) saveTo(path);
    });
    connect(saved_, &QAbstractButton::clicked, this, [this] {
        if (onSaved_) onSaved_();
    });
}

void SyncRecoveryKeyView::copy() {
    auto* data = new QMimeData;
    data->setText(text_);
    // Clipboard managers leave out what carries this hint.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    // Each copy restarts the two minutes: an earlier copy's timer leaves the clipboard alone.
    static int copies = 0;
    const int copy = ++copies;
    const QString copied = text_;
    // Runs even after the sheet is gone; touches only the clipboard.
    clock_.after(Clock::Duration(kClipboardSeconds), [copied, copy] {
        QClipboard* clipboard = QApplication::clipboard();
        if (copy == copies && clipboard->text(QClipboard::Clipboard) == copied) clipboard->clear(QClipboard::Clipboard);
    }).release();
    copy_->setText(QStringLiteral("Copied"));
}

bool SyncRecoveryKeyView::saveTo(const QString& path) {
    try {
        writeFileAtomically(path.toStdString(), SyncWording::recoveryKeyDocument(text_.toStdString()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void SyncRecoveryKeyView::finish() {
    finishing_ = true;
    QDialog::reject();
}

void SyncRecoveryKeyView::reject() {
    // Escape and the window's close do nothing: the key must be saved first.
}

void SyncRecoveryKeyView::closeEvent(QCloseEvent* event) {
    if (finishing_) return QDialog::closeEvent(event);
    event->ignore();
}

} // namespace nembit
