/*
 * Shows a recovery key in a modal dialog and lets the user copy it or save it to a file. The key
 * is displayed in groups, while copying and saving start from the ungrouped text. Confirming only
 * calls the saved callback; the owner then closes the dialog with finish(), since Escape and the
 * window's close button are ignored. A failed save shows a message inside the sheet, which changes
 * its height.
 */
#include "ui/sync/SyncRecoveryKeyView.h"

#include "base/AtomicFile.h"
#include "sync/account/SyncWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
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
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace nembit {

using settingsFields::q;

namespace {
const NembitTypeSpec kKeyType{NembitFace::mono, 17, 400, 1.3, 0, NembitTextStyle::body};
} // namespace

SyncRecoveryKeyView::SyncRecoveryKeyView(const QString& key, Clock& clock, std::function<void()> saved,
                                         QWidget* parent)
    : QDialog(parent), text_(key), clock_(clock), onSaved_(std::move(saved)) {
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("syncRecoveryKeySheet"));
    // 520 for the content plus the 24 margin on each side, 568 in all.
    setFixedWidth(520 + 48);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto text = [](std::string_view words, const NembitTypeSpec& spec, const NembitDynamicColour& colour) {
        auto* view = new NembitText(q(words), spec, colour);
        view->setWordWrap(true);
        return view;
    };
    column->addWidget(text(SyncWording::recoveryKeyTitle, NembitTypeSpec::title2, NembitTheme::ink()));
    column->addWidget(text(SyncWording::recoveryKeyWarning, NembitTypeSpec::callout, NembitTheme::ink()));
    key_ = new NembitText(QString::fromStdString(SyncWording::groupedKey(key.toStdString())), kKeyType,
                          NembitTheme::ink());
    key_->setAccessibleName(QStringLiteral("Recovery key"));
    // Assistive technology gets the key as it was passed in, without the grouping used on screen.
    key_->setAccessibleDescription(key);
    key_->setWordWrap(true);
    key_->setObjectName(QStringLiteral("syncRecoveryKey"));
    key_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(new NembitCard(key_, 16, true));

    // Two halves of one row.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    copy_ = new NembitButton(QStringLiteral("Copy"), {NembitButtonStyle::Kind::quiet, false});
    copy_->setSystemImage(QStringLiteral("doc.on.doc"));
    copy_->setObjectName(QStringLiteral("syncCopyRecoveryKey"));
    save_ = new NembitButton(QStringLiteral("Save"), {NembitButtonStyle::Kind::quiet, false});
    save_->setSystemImage(QStringLiteral("square.and.arrow.down"));
    save_->setObjectName(QStringLiteral("syncSaveRecoveryKey"));
    for (auto* half : {copy_, save_}) {
        half->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(half, 1);
    }
    column->addLayout(buttons);
    saveProblem_ = text({}, NembitTypeSpec::footnote, NembitTheme::warn());
    saveProblem_->setObjectName(QStringLiteral("syncRecoveryKeySaveProblem"));
    // Starts hidden, so it takes no room in the layout until a save fails.
    saveProblem_->hide();
    column->addWidget(saveProblem_);
    column->addWidget(text(SyncWording::recoveryKeyShownOnce, NembitTypeSpec::footnote, NembitTheme::inkSecondary()));
    saved_ = new NembitButton(q(SyncWording::recoveryKeySaved), {NembitButtonStyle::Kind::primary, false});
    saved_->setObjectName(QStringLiteral("syncRecoveryKeySaved"));
    saved_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(saved_);
    connect(copy_, &QAbstractButton::clicked, this, [this] { copy(); });
    connect(save_, &QAbstractButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save"),
                                                          QStringLiteral("nembit recovery key.txt"),
                                                          QStringLiteral("Plain text (*.txt)"));
        // An empty path means the file dialog was cancelled; nothing is written and an earlier
        // problem message stays as it was.
        if (!path.isEmpty()) saveTo(path);
    });
    connect(saved_, &QAbstractButton::clicked, this, [this] {
        // Does not close the sheet or check that the key was copied or saved; what follows is up
        // to the owner.
        if (onSaved_) onSaved_();
    });
    fitHeight();
}

// Must run again whenever the problem line appears, disappears or changes its text, because the
// fixed height does not follow the layout.
void SyncRecoveryKeyView::fitHeight() {
    // Wrapped lines need the height they take at the sheet's fixed width, and no more.
    setFixedHeight(layout()->totalHeightForWidth(width()));
}

void SyncRecoveryKeyView::paintEvent(QPaintEvent*) {
    // The colour is read on every paint, so a repaint uses the theme's current one.
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

void SyncRecoveryKeyView::copy() {
    auto* data = new QMimeData;
    data->setText(text_);
    // Clipboard managers leave out what carries this hint.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    // Each copy restarts the two minutes: an earlier copy's timer leaves the clipboard alone.
    static int copies = 0;
    // The counter is static and so shared by every instance of this view, not just by one sheet.
    const int copy = ++copies;
    const QString copied = text_;
    // Runs even after the sheet is gone; touches only the clipboard.
    clock_.after(Clock::Duration(kClipboardSeconds), [copied, copy] {
        QClipboard* clipboard = QApplication::clipboard();
        // With a two-minute delay, copies at 0:00 and 1:00 behave like this: the timer at 2:00
        // carries 1 while the counter is 2 and does nothing, and the one at 3:00 clears. The text
        // comparison spares anything else that was put on the clipboard meanwhile.
        if (copy == copies && clipboard->text(QClipboard::Clipboard) == copied) clipboard->clear(QClipboard::Clipboard);
    }).release();
    copy_->setText(QStringLiteral("Copied"));
    copy_->setSystemImage(QStringLiteral("checkmark"));
}

// Returns whether the file was written. Exceptions derived from std::exception end here as a
// message on the sheet and a false result.
bool SyncRecoveryKeyView::saveTo(const QString& path) {
    try {
        writeFileAtomically(path.toStdString(), SyncWording::recoveryKeyDocument(text_.toStdString()));
        // Asks whether the line is shown relative to the sheet, which also gives the right answer
        // while the sheet itself is not on screen. Only then does the height need fitting again.
        if (saveProblem_->isVisibleTo(this)) {
            saveProblem_->hide();
            fitHeight();
        }
        return true;
    } catch (const std::exception& e) {
        // The user must not go on believing a key that was never written is safe.
        saveProblem_->setPlainText(q(SyncWording::recoveryKeyNotSaved(e.what())));
        saveProblem_->show();
        fitHeight();
        return false;
    }
}

void SyncRecoveryKeyView::finish() {
    // Lets a close event through from now on; the base reject() is then called by name because the
    // override does nothing.
    finishing_ = true;
    QDialog::reject();
}

void SyncRecoveryKeyView::reject() {
    // Escape and the window's close do nothing: the key must be saved first.
}

void SyncRecoveryKeyView::closeEvent(QCloseEvent* event) {
    // Before finish() a close request is dropped, so the window stays open with the key still
    // readable.
    if (finishing_) return QDialog::closeEvent(event);
    event->ignore();
}

} // namespace nembit
