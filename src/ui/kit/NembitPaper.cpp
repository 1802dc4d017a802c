/*
 * Fills a widget with the theme's paper colour, and wraps content in a scroll area that leaves
 * what is behind it visible.
 */
#include "ui/kit/NembitPaper.h"

#include "ui/kit/NembitTheme.h"

#include <QPainter>
#include <QScrollArea>

namespace nembit {

NembitPaper::NembitPaper(QWidget* parent) : QWidget(parent) {}

void NembitPaper::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

QScrollArea* paperScrollArea(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    // The content is resized with the viewport, so it wraps to the width there is. The scroll area
    // owns it after setWidget.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // Set after setWidget, which turns the content's own fill on.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace nembit
