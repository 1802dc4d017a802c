#include "ui/kit/NembitKeyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include <algorithm>
#include <mutex>
#include <vector>

namespace nembit {

namespace {

bool takesTab(const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy(); }

bool shareLine(const QRect& a, const QRect& b) {
    const int aMiddle = a.center().y();
    const int bMiddle = b.center().y();
    return aMiddle >= b.top() && aMiddle <= b.bottom() && bMiddle >= a.top() && bMiddle <= a.bottom();
}

void collect(const QWidget* parent, QList<QWidget*>& out) {
    struct Item {
        QRect frame;
        QList<QWidget*> order;
    };
    std::vector<Item> items;
    for (QObject* child : parent->children()) {
        if (!child->isWidgetType()) continue;
        auto* widget = static_cast<QWidget*>(child);
        if (widget->isWindow() || widget->isHidden()) continue;
        Item item{widget->geometry(), {}};
        if (takesTab(widget)) item.order.append(widget);
        collect(widget, item.order);
        if (!item.order.isEmpty()) items.push_back(std::move(item));
    }
    if (items.size() > 1) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return a.frame.top() != b.frame.top() ? a.frame.top() < b.frame.top() : a.frame.left() < b.frame.left();
        });
        // Each line, from its first widget on, left to right.
        auto line = items.begin();
        while (line != items.end()) {
            auto end = std::next(line);
            while (end != items.end() && shareLine(line->frame, end->frame)) ++end;
            std::stable_sort(line, end, [](const Item& a, const Item& b) { return a.frame.left() < b.frame.left(); });
            line = end;
        }
    }
    for (Item& item : items) out.append(item.order);
}

bool isTab(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

bool isArrow(const QKeyEvent& key) {
    return key.key() == Qt::Key_Left || key.key() == Qt::Key_Right || key.key() == Qt::Key_Up ||
           key.key() == Qt::Key_Down;
}

// A button Return presses: Qt's own push button already answers Return in a
// dialog, and a tick box or radio button leaves Return to the dialog's default.
QAbstractButton* pressedByReturn(QWidget* widget) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button || !button->isEnabled() || qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
        return nullptr;
    if (auto* push = qobject_cast<QPushButton*>(button); push && (push->autoDefault() || push->isDefault()))
        return nullptr;
    return button;
}

void reveal(QWidget* widget) {
    // Where a list made again is laid out first, so its place is known.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* above = widget->parentWidget(); above && !above->isWindow(); above = above->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(above); area && area->widget() && area->widget()->isAncestorOf(widget))
            area->ensureWidgetVisible(widget);
}

class KeyboardFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            QWidget* focus = QApplication::focusWidget();
            // Once, as the key reaches the focused control; not again on its way up to the window.
            if (!focus || watched != focus) break;
            const auto& key = *static_cast<QKeyEvent*>(event);
            // Qt's buttons move between themselves with the arrow keys too.
            if (isTab(key) || (isArrow(key) && qobject_cast<QAbstractButton*>(focus))) {
                NembitKeyboard::arrange(focus->window());
                break;
            }
            const bool isReturn = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
            if (isReturn && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
                if (QAbstractButton* button = pressedByReturn(focus)) {
                    if (!key.isAutoRepeat()) button->click();
                    return true;
                }
            break;
        }
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A click lands on what is in view already; a window coming back keeps its place.
            if (watched->isWidgetType() && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                            reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason))
                reveal(static_cast<QWidget*>(watched));
            break;
        }
        case QEvent::Show:
            // The first control a window gives the focus to is the first one read.
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                NembitKeyboard::arrange(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void NembitKeyboard::install() {
    static std::once_flag installed;
    std::call_once(installed, [] { qApp->installEventFilter(new KeyboardFilter(qApp)); });
}

QList<QWidget*> NembitKeyboard::readingOrder(QWidget* root) {
    QList<QWidget*> order;
    collect(root, order);
    return order;
}

void NembitKeyboard::arrange(QWidget* window) {
    // The file chooser keeps the order Qt gave it.
    if (!window || qobject_cast<QFileDialog*>(window)) return;
    const QList<QWidget*> order = readingOrder(window);
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

NembitKeepFocus::NembitKeepFocus(QWidget* container) : container_(container) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !container->isAncestorOf(focus) || focus->objectName().isEmpty()) return;
    old_ = focus;
    name_ = focus->objectName();
    focus->clearFocus();
}

NembitKeepFocus::~NembitKeepFocus() {
    if (!container_ || name_.isEmpty() || QApplication::focusWidget()) return;
    for (QWidget* next : container_->findChildren<QWidget*>(name_)) {
        if (next == old_ || (next->isHidden() && next->testAttribute(Qt::WA_WState_ExplicitShowHide))) continue;
        // Laid out but not yet shown: Qt shows it after this event.
        next->setVisible(true);
        next->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Nothing was made again.
    if (old_ && old_->isVisible()) old_->setFocus(Qt::OtherFocusReason);
}

} // namespace nembit
