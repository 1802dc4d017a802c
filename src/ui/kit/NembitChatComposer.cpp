/*
 * Lays out a hairline above a row with a growing text field and a send button, and reports what
 * the user does with them. Edits come out as textChanged() with the whole text; a click calls
 * onSend_, which carries no text, so its receiver reads text(). Whether sending is allowed and
 * when the field is emptied is left to the owner, through setCanSend() and setText().
 */
#include "ui/kit/NembitChatComposer.h"

#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitGrowingField.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace nembit {

namespace {

// It has a symbol and no text, so the accessible name is its only label for screen readers. Its
// look tells enabled from disabled but doesn't change on a press.
class SendButton : public QAbstractButton {
public:
    explicit SendButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(NembitPainting::controlHeight, NembitPainting::controlHeight);
        setAccessibleName(QStringLiteral("Send"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(isEnabled() ? 1.0 : NembitButtonStyle::opacity(false, false));
        NembitPainting::box(painter, rect(), NembitPainting::controlRadius, NembitTheme::ink(), Qt::transparent, 0);
        const int size = NembitPainting::symbolSize(NembitTypeSpec::body.size);
        painter.drawPixmap(QPointF((width() - size) / 2.0, (height() - size) / 2.0),
                           NembitSymbol::pixmap(QStringLiteral("arrow.up"), NembitTheme::onInk(), size,
                                                devicePixelRatioF()));
    }
};

} // namespace

NembitChatComposer::NembitChatComposer(const QString& prompt, const QString& text, bool canSend,
                                       std::function<void()> onSend, QWidget* parent)
    : QWidget(parent), onSend_(std::move(onSend)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new NembitRule(0, this));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    outer->addLayout(row);

    auto* field = new NembitGrowingField(maximumLines, this);
    field_ = field;
    // Needs field_ to be assigned already, since setPrompt() writes to it.
    setPrompt(prompt);
    field_->setPlainText(text);
    auto* box = new NembitFieldModifier(field_, this);
    box->layout()->setContentsMargins(12, 10, 12, 10);
    field->fit();
    // The field takes the spare width, and both items sit at the bottom, so the button stays level
    // with the last line as the field grows.
    row->addWidget(box, 1, Qt::AlignBottom);

    send_ = new SendButton(this);
    send_->setEnabled(canSend);
    connect(send_, &QAbstractButton::clicked, this, [this] {
        if (onSend_) onSend_();
    });
    row->addWidget(send_, 0, Qt::AlignBottom);
    // Connected after the starting text was set, so that text isn't reported as an edit.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT textChanged(field_->toPlainText()); });
}

QString NembitChatComposer::text() const { return field_->toPlainText(); }

void NembitChatComposer::setText(const QString& text) {
    // Setting the text again would reset the cursor and the undo history. The check lets an owner
    // hand each textChanged() value straight back without disturbing the typing.
    if (field_->toPlainText() != text) field_->setPlainText(text);
}

void NembitChatComposer::setCanSend(bool canSend) { send_->setEnabled(canSend); }

void NembitChatComposer::setPrompt(const QString& prompt) {
    field_->setPlaceholderText(prompt);
    field_->setAccessibleName(prompt);
}

void NembitChatComposer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
