/*
 * Wraps a field in a painted box and strips the field of its own frame and background so the box
 * shows through. The constructor lays the field out, styles it and marks the box for the focus
 * ring. A change of appearance styles the field again, while the box takes its colours from the
 * theme each time it paints.
 */
#include "ui/kit/NembitFieldModifier.h"

#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace nembit {

NembitFieldModifier::NembitFieldModifier(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    setMinimumHeight(NembitPainting::controlHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(content);
    styleField(content);
    NembitFocusRing::setFieldBox(this);
}

void NembitFieldModifier::styleField(QWidget* field) {
    NembitTypeModifier(NembitTypeSpec::body).apply(field);
    // Read after the type style is applied, so whatever that step left in the palette is kept,
    // apart from the roles set below.
    QPalette p = field->palette();
    const QColor ink = NembitTheme::ink();
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) p.setColor(role, ink);
    QColor placeholder = NembitTheme::inkTertiary();
    p.setColor(QPalette::PlaceholderText, placeholder);
    // With Base or Window opaque, the field would cover the surface painted by the box behind it.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    field->setPalette(p);
    field->setAutoFillBackground(false);
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->setFrame(false);
    // A scroll area draws its content in a separate viewport widget with a fill flag of its own,
    // so clearing the flag on the field alone is not enough.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(field)) {
        area->setFrameShape(QFrame::NoFrame);
        area->viewport()->setAutoFillBackground(false);
    }
}

void NembitFieldModifier::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The palette holds plain colours fixed when styleField ran, so they have to be set anew when
    // the tracker reports a change.
    if (appearance_.changed(event)) styleField(content_);
}

void NembitFieldModifier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    NembitPainting::box(painter, rect(), NembitPainting::controlRadius, NembitTheme::surface(), NembitTheme::outline(),
                        1);
}

} // namespace nembit
