/*
 * Stacks a header, a stretching body and a footer into a dialog, and leaves the content and the
 * meaning of the confirming button to the caller. The two button functions append to the footer's
 * row in the order they are called, so a stretch meant to push them aside has to be added before
 * them. Return is turned into a click on the confirming button, not into accept(), so what is
 * connected to that click decides whether the sheet closes.
 */
#include "ui/transcript/FramedSheet.h"

#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitTheme.h"
#include "ui/transcript/SheetHeader.h"
#include "ui/kit/NembitPaper.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nembit {

FramedSheet::FramedSheet(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new SheetHeader(title, subtitle, nullptr, this);
    column->addWidget(header_);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    column->addLayout(body_, 1);
    footer_ = new SheetFooter(this);
    column->addWidget(footer_);
}

QVBoxLayout* FramedSheet::addScrollingContent(int spacing) {
    auto* page = new QWidget;
    auto* content = new QVBoxLayout(page);
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(spacing);
    content->setAlignment(Qt::AlignTop);
    scroll_ = paperScrollArea(page, this);
    body_->addWidget(scroll_, 1);
    return content;
}

void FramedSheet::embed(std::function<void()> dismiss) {
    // Changing the flags of a window hides it, so the embedded sheet has to be shown again, by its
    // new host or by a call to show().
    setWindowFlags(Qt::Widget);
    // Accepting and rejecting both end in finished, so this one connection covers either.
    connect(this, &QDialog::finished, this, [dismiss = std::move(dismiss)] {
        if (dismiss) dismiss();
    });
}

NembitButton* FramedSheet::addCancelButton() {
    cancel_ = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true}, footer_);
    footer_->row()->addWidget(cancel_);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    return cancel_;
}

NembitButton* FramedSheet::addConfirmButton(const QString& text) {
    confirm_ = new NembitButton(text, {NembitButtonStyle::Kind::primary, true}, footer_);
    footer_->row()->addWidget(confirm_);
    return confirm_;
}

void FramedSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

void FramedSheet::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad carries KeypadModifier, so that bit is masked out first; Ctrl+Return
    // still goes on to QDialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (confirm_ && confirm_->isEnabled()) confirm_->click();
        // Swallowed even with the button disabled or absent, so that QDialog does not press a
        // default button of its own choice.
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace nembit
