#include "ui/kit/NembitPlainText.h"

#include <QLabel>

namespace nembit {

void NembitPlainText::setLabel(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString NembitPlainText::toolTip(const QString& text) {
    // Text that reads as plain keeps its own form; the rest is wrapped as
    // escaped rich text, which the tooltip then draws as typed.
    if (!Qt::mightBeRichText(text)) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void NembitPlainText::setToolTip(QWidget* widget, const QString& text) { widget->setToolTip(toolTip(text)); }

} // namespace nembit
