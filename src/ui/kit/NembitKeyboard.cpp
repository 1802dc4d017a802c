#include "ui/kit/NembitKeyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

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

// `also` is read in its place too, whether Tab stops at it or not.
void collect(const QWidget* parent, QList<QWidget*>& out, const QWidget* also = nullptr) {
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
        if (takesTab(widget) || widget == also) item.order.append(widget);
        collect(widget, item.order, also);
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

// A control that uses Tab inside itself first: to type a tab, or to go from link to link, cell to
// cell or from one part of a date to the next. Qt moves on from it along the focus chain.
bool usesTab(const QWidget* widget) {
    if (const auto* text = qobject_cast<const QTextEdit*>(widget); text && !text->tabChangesFocus())
        return !text->isReadOnly() || (text->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget); text && !text->tabChangesFocus())
        return !text->isReadOnly();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) return view->tabKeyNavigation();
    return qobject_cast<const QDateTimeEdit*>(widget) != nullptr;
}

// Gives the focus to the control read after (or before) the focused one; false when that
// is not for the keyboard to decide here.
bool moveFocus(QWidget* focus, bool forward) {
    if (usesTab(focus)) return false;
    QList<QWidget*> order;
    collect(focus->window(), order, focus);
    const qsizetype at = order.indexOf(focus);
    if (at < 0) return false;
    const qsizetype n = order.size();
    for (qsizetype step = 1; step < n; ++step) {
        QWidget* next = order[((forward ? at + step : at - step) % n + n) % n];
        if (next->isEnabled() && takesTab(next)) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

const char* const keepsFocusProperty = "nembitKeepsFocusWhileDisabled";

bool keepsFocus(const QWidget* control) {
    // Only while it is disabled in view; hidden, it lets the keyboard go as any control does.
    return control->property(keepsFocusProperty).toBool() && !control->isEnabled() && control->isVisible();
}

// Qt gives the focus to enabled controls only: for the moment of the call, without telling anyone.
void giveFocus(QWidget* control, Qt::FocusReason reason) {
    if (control->isEnabled() || !control->property(keepsFocusProperty).toBool()) {
        control->setFocus(reason);
        return;
    }
    control->setAttribute(Qt::WA_Disabled, false);
    control->setFocus(reason);
    control->setAttribute(Qt::WA_Disabled, true);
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
            if (isTab(key)) {
                const bool forward = key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier);
                if (moveFocus(focus, forward)) return true;
                // Qt moves on from such a control along the chain: put in reading order first.
                NembitKeyboard::arrange(focus->window());
                break;
            }
            // A button on its own moves the focus with the arrow keys as Tab does; one of a group, within it.
            if (auto* button = qobject_cast<QAbstractButton*>(focus);
                button && isArrow(key) && !button->autoExclusive() && !button->group()) {
                const bool rightToLeft = focus->layoutDirection() == Qt::RightToLeft;
                const bool forward = key.key() == Qt::Key_Down ||
                                     key.key() == (rightToLeft ? Qt::Key_Left : Qt::Key_Right);
                if (moveFocus(focus, forward)) return true;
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
        case QEvent::WindowActivate:
            // A window coming back gives the keyboard to where it was, a control that keeps it while
            // disabled included, which Qt would leave without it.
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                if (QWidget* kept = static_cast<QWidget*>(watched)->focusWidget(); kept && keepsFocus(kept))
                    giveFocus(kept, Qt::ActiveWindowFocusReason);
            break;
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
    if (order.size() < 2) return;
    // Where Tab goes from each of them now, passing by what it does not stop at: one walk round
    // the window's chain, so only what is out of place is moved (a move costs Qt a walk of its own).
    const QSet<QWidget*> stops(order.begin(), order.end());
    QHash<QWidget*, QWidget*> next, previous;
    QWidget* first = nullptr;
    QWidget* last = nullptr;
    QWidget* at = window;
    do {
        if (stops.contains(at)) {
            if (last) {
                next.insert(last, at);
                previous.insert(at, last);
            } else {
                first = at;
            }
            last = at;
        }
        at = at->nextInFocusChain();
    } while (at && at != window);
    if (!first) return;
    next.insert(last, first);
    previous.insert(first, last);
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget* before = order[i - 1];
        QWidget* moved = order[i];
        if (next.value(before) == moved) continue;
        QWidget::setTabOrder(before, moved);
        // The same move in the map: out of its place, in after `before`.
        QWidget* oldPrevious = previous.value(moved);
        QWidget* oldNext = next.value(moved);
        if (oldPrevious) next.insert(oldPrevious, oldNext);
        if (oldNext) previous.insert(oldNext, oldPrevious);
        QWidget* after = next.value(before);
        next.insert(before, moved);
        previous.insert(moved, before);
        next.insert(moved, after);
        if (after) previous.insert(after, moved);
    }
}

void NembitKeyboard::focusFirst(QWidget* root) {
    // A screen just put on is laid out first, so it reads as it shows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* control : readingOrder(root))
        if (control->isEnabled()) {
            control->setFocus(Qt::TabFocusReason);
            return;
        }
}

void NembitKeyboard::setKeepsFocusWhileDisabled(QWidget* control, bool keeps) {
    control->setProperty(keepsFocusProperty, keeps);
}

bool NembitKeyboard::keepsFocus(const QWidget* control) { return nembit::keepsFocus(control); }

void NembitKeyboard::enabledAgain(QWidget* control, const QEvent* event) {
    if (event->type() != QEvent::EnabledChange || !control->isEnabled() || control->hasFocus()) return;
    // Its window came back while it was disabled: Qt could not give it the keyboard then.
    QWidget* window = control->window();
    if (window->focusWidget() == control && window->isActiveWindow() && !QApplication::focusWidget())
        control->setFocus(Qt::OtherFocusReason);
}

void NembitKeyboard::giveFocus(QWidget* control, Qt::FocusReason reason) { nembit::giveFocus(control, reason); }

void NembitKeyboard::handBackAfterChooser(QWidget* chooser) {
    QWidget* under = chooser->parentWidget() ? chooser->parentWidget()->window() : nullptr;
    if (!under) return;
    const QPointer<QWidget> window(under);
    QObject::connect(chooser, &QObject::destroyed, under, [window] {
        // The list goes with the chooser, just after it.
        QTimer::singleShot(0, window, [window] {
            if (!window || QApplication::activePopupWidget()) return;
            // The desktop gave the window the focus and Qt did not take it.
            if (window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle() &&
                QApplication::activeWindow() != window)
                QApplication::setActiveWindow(window);
        });
    });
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
    // Put away on purpose, it or what holds it: old content that is still waiting to go.
    const auto putAway = [this](QWidget* widget) {
        for (QWidget* w = widget; w && w != container_; w = w->parentWidget())
            if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return true;
        return false;
    };
    for (QWidget* next : container_->findChildren<QWidget*>(name_)) {
        if (next == old_ || putAway(next)) continue;
        // Laid out but not yet shown: Qt shows it after this event.
        next->setVisible(true);
        NembitKeyboard::giveFocus(next, Qt::OtherFocusReason);
        return;
    }
    // Nothing was made again.
    if (old_ && old_->isVisible()) old_->setFocus(Qt::OtherFocusReason);
}

} // namespace nembit
