/*
 * A press writes the text to the clipboard, plays the success haptic, announces the copy to
 * assistive technology and switches the button to its confirmed look until a timer switches it
 * back. The copied_ flag decides the look, and showCaption carries it to the text, symbol and
 * accessible name, so it has to run after each change of the flag.
 */
#include "ui/kit/NembitCopyButton.h"

#include "ui/kit/Haptics.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace nembit {

namespace {
const QString copiedCaption = QStringLiteral("Copied");
const QString copiedSymbol = QStringLiteral("checkmark");
const QString copySymbol = QStringLiteral("doc.on.doc");
} // namespace

NembitCopyButton::NembitCopyButton(const QString& text, const QString& label, const QString& announcement,
                                   bool compact, std::function<void()> onCopied, Clock& clock, QWidget* parent)
    : NembitButton(label, {NembitButtonStyle::Kind::quiet, compact}, parent), text_(text), label_(label),
      announcement_(announcement), onCopied_(std::move(onCopied)), clock_(clock) {
    setReservedCaptions({{copiedCaption, copiedSymbol}, {label_, copySymbol}});
    setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &NembitCopyButton::copy);
    showCaption();
}

void NembitCopyButton::showCaption() {
    setText(copied_ ? copiedCaption : label_);
    setSystemImage(copied_ ? copiedSymbol : copySymbol);
    setAccessibleName(copied_ ? copiedCaption : label_);
}

void NembitCopyButton::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text_, QClipboard::Clipboard);
    Haptics::shared().play(Haptics::Style::success);
    // Without an announcement event in this toolkit, the sentence goes out as
    // the button's description together with an alert to assistive technology.
    lastAnnouncement_ = announcement_;
    // Set before the alert is sent, so a screen reader that asks for the description on the alert
    // finds the new sentence. The description is set even when no assistive client is active; only
    // the event is skipped.
    setAccessibleDescription(announcement_);
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
    copied_ = true;
    showCaption();
    if (onCopied_) onCopied_();
    // Drops the timer of an earlier press. Presses at 0 and 1.5 seconds keep the confirmation
    // until 3.5; otherwise the first timer would end it at 2.
    reset_.cancel();
    // The button may be destroyed before the timer fires; the guarded pointer is then null and the
    // callback does nothing.
    QPointer<NembitCopyButton> self(this);
    reset_ = clock_.after(Clock::Duration(confirmSeconds), [self] {
        if (!self) return;
        self->copied_ = false;
        self->showCaption();
    });
}

} // namespace nembit
