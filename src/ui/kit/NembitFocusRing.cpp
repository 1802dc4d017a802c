/*
 * Follows keyboard, pointer and focus events across the application and keeps at most one ring,
 * laid over the control that holds focus or over the field box around it. Watcher remembers
 * whether the user last worked by keyboard; its refresh asks hostFor where the ring belongs and
 * replaces the Ring when that place changes. Controls that paint their own ring use isShown and
 * paint instead, and isShown reads the same Watcher. Until install has run no ring is laid over
 * anything, and isShown answers by focus alone.
 */
#include "ui/kit/NembitFocusRing.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTextEdit>

namespace nembit {

namespace {

const char* const radiusProperty = "nembitFocusRadius";
const char* const fieldBoxProperty = "nembitFieldBox";

// A read-only editor is not being typed in, so it counts as an ordinary control and gets its ring
// only while the user works by keyboard.
bool isTextEntry(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->isReadOnly();
    return false;
}

// Stock controls whose style already marks keyboard focus.
bool drawsOwnFocus(const QWidget* widget) {
    // A flat button or a frameless line edit is not counted as marking its own focus, so it gets
    // the kit's ring.
    if (const auto* push = qobject_cast<const QPushButton*>(widget)) return !push->isFlat();
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return line->hasFrame();
    return qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QSlider*>(widget) || qobject_cast<const QTabBar*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QMenu*>(widget) ||
           qobject_cast<const QMenuBar*>(widget);
}

// The widget the ring goes around while `focus` holds focus, or none.
QWidget* hostFor(QWidget* focus) {
    // The nearest marked ancestor below the window wins, even when the field has a frame of its
    // own. An editable field with no such box goes on to the test below, like any other control.
    if (isTextEntry(focus))
        for (QWidget* up = focus->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
            if (up->property(fieldBoxProperty).toBool()) return up;
    return drawsOwnFocus(focus) ? nullptr : focus;
}

// Drawn over its host and all the host holds. A focus frame, so assistive
// tools leave it out of the host's parts.
class Ring : public QFocusFrame {
public:
    // The ring is a plain child of its host, not attached through setWidget, so it must follow the
    // host's size itself, and it is deleted along with the host. The call to show is needed
    // because setParent leaves a widget hidden.
    explicit Ring(QWidget* host) {
        setParent(host);
        setGeometry(host->rect());
        host->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
            // A part the host makes later would cover the ring.
            else if (event->type() == QEvent::ChildAdded) raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Read at each paint, so a radius set while the ring is up applies from its next repaint.
        const QVariant radius = parentWidget()->property(radiusProperty);
        NembitFocusRing::paint(painter, QRectF(rect()),
                               radius.isValid() ? radius.toDouble() : NembitPainting::controlRadius);
    }
};

// Holds the shared focus state. As a filter on the application it sees events before their targets
// do, so its eventFilter only observes and returns false for them all; returning true would
// swallow the user's input.
class Watcher : public QObject {
public:
    // Needs an existing QApplication, so install can only be called after that is created.
    Watcher() {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this] { refresh(); });
    }

    bool fromKeyboard() const { return keyboard_; }
    void setQuiet(QWidget* control) {
        quiet_ = control;
        refresh();
    }
    bool isQuiet(const QWidget* focus) const { return focus && focus == quiet_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // A modifier pressed by itself is often the start of a click, as in Shift-click, and
            // so does not count as working by keyboard.
            const bool modifierAlone = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
                                       key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
            if (!modifierAlone) setKeyboard(true);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress: setKeyboard(false); break;
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            // The flag is set directly, without setKeyboard, which would also end a quiet focus.
            // The refresh comes from the focusChanged signal.
            case Qt::ShortcutFocusReason: keyboard_ = true; break;
            case Qt::MouseFocusReason: keyboard_ = false; break;
            default: break; // focus given by the app keeps the way the user was working
            }
            break;
        default: break;
        }
        return false;
    }

private:
    // Pressing anything ends a quiet focus: the ring shows as the user works.
    void setKeyboard(bool keyboard) {
        // Ordinary typing stops here, as nothing changes. A quiet focus still has to pass even
        // when the flag already matches, or its ring would stay hidden after the key press.
        if (keyboard_ == keyboard && !quiet_) return;
        keyboard_ = keyboard;
        quiet_ = nullptr;
        refresh();
    }

    void refresh() {
        QWidget* focus = QApplication::focusWidget();
        // The quiet focus lasts while the control keeps its window's focus.
        if (quiet_ && focus && focus != quiet_ && focus->window() == quiet_->window()) quiet_ = nullptr;
        // After a click, a plain button has no host because keyboard_ is false, while an editable
        // line still gets one. No focus or a quiet focus also gives no host, which takes the ring
        // away below.
        QWidget* host = focus && !isQuiet(focus) && (keyboard_ || isTextEntry(focus)) ? hostFor(focus) : nullptr;
        // A control that paints its own ring asks isShown while it paints.
        for (QWidget* touched : {static_cast<QWidget*>(focused_), focus}) {
            // The control that lost focus is repainted as well as the one that gained it, so a
            // ring it painted itself goes away. For a scroll area the update goes to the viewport,
            // where its content is drawn.
            if (!touched) continue;
            if (auto* area = qobject_cast<QAbstractScrollArea*>(touched)) area->viewport()->update();
            else touched->update();
        }
        focused_ = focus;
        // Keeps the ring when the host is unchanged, for example when focus moves between two
        // fields in the same box.
        if (ring_ && ring_->parentWidget() == host) return;
        delete ring_;
        if (host) ring_ = new Ring(host);
    }

    bool keyboard_ = false;
    // Holds the focus the app gave it, unmarked until a key is pressed.
    QPointer<QWidget> quiet_;
    // Guarded pointers, since the control or the ring's host can be destroyed between two
    // refreshes.
    QPointer<QWidget> focused_;
    QPointer<Ring> ring_;
};

Watcher* watcher = nullptr;

} // namespace

void NembitFocusRing::install() {
    if (!watcher) watcher = new Watcher;
}

void NembitFocusRing::focusQuietly(QWidget* control) {
    if (watcher) watcher->setQuiet(control);
    // This reason falls to the default case of the watcher's filter, so the keyboard flag stays as
    // it was.
    control->setFocus(Qt::OtherFocusReason);
}

bool NembitFocusRing::isShown(const QWidget* widget) {
    if (!widget || !widget->hasFocus()) return false;
    if (watcher && watcher->isQuiet(widget)) return false;
    // The widget that really holds focus is tested, not the argument, because hasFocus is also
    // true for a widget whose focus proxy has it. Without a watcher, holding focus is enough.
    return !watcher || watcher->fromKeyboard() || isTextEntry(QApplication::focusWidget());
}

void NembitFocusRing::setRadius(QWidget* control, double radius) { control->setProperty(radiusProperty, radius); }

void NembitFocusRing::setFieldBox(QWidget* box) { box->setProperty(fieldBoxProperty, true); }

void NembitFocusRing::paint(QPainter& painter, const QRectF& rect, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so an inset of half the width keeps the whole stroke within
    // the rectangle.
    const double half = width / 2;
    painter.setPen(QPen(NembitTheme::accent().current(), width));
    painter.drawPath(NembitPainting::rounded(rect.adjusted(half, half, -half, -half), radius));
    // The paper line inside keeps the ring apart from an ink fill under it.
    painter.setPen(QPen(NembitTheme::onInk().current(), 1));
    // With width 2 the accent stroke covers 0 to 2 from the edge, and the 1-wide line centred at
    // 2.5 covers 2 to 3, so the two touch without overlapping.
    const double inner = width + 0.5;
    painter.drawPath(NembitPainting::rounded(rect.adjusted(inner, inner, -inner, -inner), std::max(0.0, radius - 1)));
    painter.restore();
}

} // namespace nembit
