/*
 * Puts a glass, a line edit and a clear button in one row on the base class's content widget. The
 * line edit holds the text: typing, setText and the clear button all go through it, and its
 * textChanged signal both shows or hides the button and is passed on to the owner. The images have
 * their colours fixed when drawn, so restyle makes them again when the appearance changes.
 */
#include "ui/kit/NembitSearchField.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace nembit {

NembitSearchField::NembitSearchField(const QString& prompt, const QString& text, QWidget* parent)
    : NembitFieldModifier(new QWidget, parent) {
    auto* row = new QHBoxLayout(content());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    glass_ = new QLabel(content());
    NembitAccessibility::hide(glass_);
    field_ = new QLineEdit(content());
    field_->setPlaceholderText(prompt);
    // The prompt is all that says what the field searches.
    field_->setAccessibleName(prompt);
    // No completion or prediction may change what is typed.
    field_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    styleField(field_);
    clear_ = new QToolButton(content());
    clear_->setAutoRaise(true);
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    clear_->setCursor(Qt::ArrowCursor);
    row->addWidget(glass_);
    row->addWidget(field_, 1);
    row->addWidget(clear_);
    connect(clear_, &QToolButton::clicked, this, [this] {
        // The button hides with the text; the keyboard goes back to the field it came from, not past it.
        if (clear_->hasFocus()) field_->setFocus(Qt::OtherFocusReason);
        setText(QString());
    });
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& value) {
        clear_->setVisible(!value.isEmpty());
        Q_EMIT textChanged(value);
    });
    // The connection above is already in place, so a start text that is not empty emits
    // textChanged here, before a caller has had a chance to connect.
    field_->setText(text);
    // An empty start text changes nothing in the line edit and so sends no signal; without this
    // line the button would stay visible beside an empty field.
    clear_->setVisible(!text.isEmpty());
    restyle();
}

QString NembitSearchField::text() const { return field_->text(); }

void NembitSearchField::setText(const QString& text) {
    // QLineEdit::setText moves the cursor to the end and drops the selection and the undo history,
    // so an equal text is not set again. An owner can thus write back the value it got from
    // textChanged without disturbing the typing.
    if (field_->text() != text) field_->setText(text);
}

void NembitSearchField::restyle() {
    const int size = NembitPainting::symbolSize(NembitTypeSpec::body.size, true);
    glass_->setPixmap(NembitSymbol::pixmap(QStringLiteral("magnifyingglass"), NembitTheme::inkTertiary(), size,
                                           devicePixelRatioF()));
    clear_->setIcon(NembitSymbol::icon(QStringLiteral("xmark"), NembitTheme::inkTertiary(), size));
    clear_->setIconSize(QSize(size, size));
    styleField(field_);
}

void NembitSearchField::changeEvent(QEvent* event) {
    NembitFieldModifier::changeEvent(event);
    if (appearance_.changed(event)) restyle();
}

} // namespace nembit
