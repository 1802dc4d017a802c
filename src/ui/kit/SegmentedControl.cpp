/*
 * Draws a row of equal segments and keeps the selected value, finding its place among the options
 * each time instead of storing an index. Clicks and keys go through choose(), which stores the
 * value, repaints, tells screen readers and then emits the signal; setSelection() does the same
 * without the signal. For screen readers a factory wraps the control in a tab list, which
 * registers one child interface per segment on demand. Those children read names, rectangles and
 * states from the control, so there is no second copy to keep in step.
 */
#include "ui/kit/SegmentedControl.h"

#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <mutex>

namespace nembit {

namespace {

// One segment as a screen reader sees it: a tab, selected or not.
class SegmentAccessible : public QAccessibleInterface {
public:
    SegmentAccessible(SegmentedControl* control, int index) : control_(control), index_(index) {}

    // A reader may hold this interface after the control is gone. The QPointer is null by then,
    // and text(), rect() and state() ask here before they touch the control.
    bool isValid() const override { return control_ && index_ < control_->options().size(); }
    // A segment is no QObject, so events about it are built from the interface itself, as
    // announce() does.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return control_ ? control_->window()->windowHandle() : nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(control_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) return {};
        return control_->options()[index_].second;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = control_->segmentRect(index_);
        return {control_->mapToGlobal(local.topLeft()), local.size()};
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.checkable = true;
        const bool selected = control_->selectedIndex() == index_;
        s.selected = selected;
        s.checked = selected;
        // The keyboard focus belongs to the control; the selected segment reports it on the
        // control's behalf.
        s.focused = selected && control_->hasFocus();
        s.disabled = !control_->isEnabled();
        s.invisible = !control_->isVisible();
        return s;
    }

private:
    QPointer<SegmentedControl> control_;
    int index_;
};

// The control: a tab list whose children are its segments.
class SegmentedControlAccessible : public QAccessibleWidget {
public:
    explicit SegmentedControlAccessible(SegmentedControl* control)
        : QAccessibleWidget(control, QAccessible::PageTabList) {}

    int childCount() const override { return int(control()->options().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        return QAccessible::accessibleInterface(segmentId(index));
    }
    // Compares by pointer; the search registers segments not asked for before, up to the match.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessible::accessibleInterface(segmentId(i)) == child) return i;
        return -1;
    }
    // Takes screen coordinates, as accessibility does; a point outside the segments gives null.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = control()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (control()->segmentRect(i).contains(local)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return control()->hasFocus() && control()->selectedIndex() >= 0 ? child(control()->selectedIndex()) : nullptr;
    }

private:
    SegmentedControl* control() const { return static_cast<SegmentedControl*>(widget()); }
    // The segments' interfaces are registered once per control and go with it.
    QAccessible::Id segmentId(int index) const {
        // Fills the list up to `index`, so an id's place is its segment's index: asking first for
        // segment 2 registers 0, 1 and 2. `index` must not be negative.
        auto& ids = segments_;
        while (int(ids.size()) <= index) {
            auto* segment = new SegmentAccessible(control(), int(ids.size()));
            ids.push_back(QAccessible::registerAccessibleInterface(segment));
        }
        return ids[std::size_t(index)];
    }
    mutable std::vector<QAccessible::Id> segments_;

public:
    // Once registered, the interfaces belong to Qt's accessibility cache, so they are deleted by
    // id.
    ~SegmentedControlAccessible() override {
        for (QAccessible::Id id : segments_) QAccessible::deleteAccessibleInterface(id);
    }
};

// Qt asks the installed factories in turn; null leaves the object to another one.
QAccessibleInterface* segmentedFactory(const QString& className, QObject* object) {
    if (object && object->isWidgetType() &&
        className == QLatin1String(SegmentedControl::staticMetaObject.className()))
        return new SegmentedControlAccessible(static_cast<SegmentedControl*>(object));
    return nullptr;
}

} // namespace

SegmentedControl::SegmentedControl(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    // One factory serves every control of this class, so only the first one constructed installs
    // it.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(segmentedFactory); });
    setFont(NembitTypeModifier(NembitTypeSpec::callout).font());
    // Without options the selection stays an invalid QVariant and selectedIndex() gives -1.
    if (!options_.isEmpty()) selection_ = options_.front().first;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

int SegmentedControl::selectedIndex() const {
    for (int i = 0; i < options_.size(); ++i)
        if (options_[i].first == selection_) return i;
    return -1;
}

// Does not emit selectionChanged, so a listener may call this without starting a loop. A value
// that no option holds is kept too: then no segment is filled and nothing is announced.
void SegmentedControl::setSelection(const QVariant& value) {
    if (selection_ == value) return;
    selection_ = value;
    update();
    announce();
}

QSize SegmentedControl::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const auto& option : options_) widest = std::max(widest, metrics.horizontalAdvance(option.second));
    // Each segment gets the widest label's width plus 24: labels of 40 and 60 pixels make two
    // segments of 84, 168 in all.
    return {int(options_.size()) * (widest + 24), NembitPainting::compactHeight};
}

// Whole-pixel widths leave a remainder, which the rightmost segment takes: 100 pixels over 3
// options gives x at 0, 33 and 66, with widths 33, 33 and 34. Right to left, index 0 gets place 2.
// Counting at least one option avoids a division by zero.
QRect SegmentedControl::segmentRect(int index) const {
    const int n = std::max<int>(1, int(options_.size()));
    const int w = width() / n;
    // Right to left, the first option sits at the right.
    const int place = layoutDirection() == Qt::RightToLeft ? n - 1 - index : index;
    return {place * w, 0, place == n - 1 ? width() - place * w : w, height()};
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(NembitButtonStyle::opacity(isEnabled(), false));
    NembitPainting::box(painter, QRectF(rect()), NembitPainting::controlRadius, NembitTheme::surface().current(),
                        NembitTheme::outline().current(), NembitPainting::hairline);
    painter.setFont(font());
    for (int i = 0; i < options_.size(); ++i) {
        const QRectF segment = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
        const bool selected = options_[i].first == selection_;
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(NembitTheme::ink().current());
            painter.drawPath(NembitPainting::rounded(segment, NembitPainting::panelRadius));
        }
        painter.setPen((selected ? NembitTheme::onInk() : NembitTheme::ink()).current());
        painter.drawText(segment, Qt::AlignCenter, options_[i].second);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) return;
    for (int i = 0; i < options_.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            choose(i);
            return;
        }
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    const int n = int(options_.size());
    const int current = selectedIndex();
    // Left and right follow what the eye sees, so they swap right to left.
    const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Left: next = current - forward; break;
    case Qt::Key_Right: next = current + forward; break;
    case Qt::Key_Up: next = current - 1; break;
    case Qt::Key_Down: next = current + 1; break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = n - 1; break;
    default: QWidget::keyPressEvent(event); return;
    }
    // Left to right with nothing selected, Right gives 0 but Left gives -2; both start at the
    // first segment.
    if (current < 0 && next < 0) next = 0;
    // The ends do not wrap: Right on the last of 3 gives 3, clamped to 2, which choose() ignores
    // as already selected. Without options the bounds would be 0 and -1, which std::clamp does not
    // allow.
    if (n > 0 && isEnabled()) choose(std::clamp(next, 0, n - 1));
    event->accept();
}

// The signal comes last, so a listener that reads selection() gets the new value. Choosing the
// selected segment again does nothing.
void SegmentedControl::choose(int index) {
    if (index < 0 || index >= options_.size() || options_[index].first == selection_) return;
    selection_ = options_[index].first;
    update();
    announce();
    Q_EMIT selectionChanged(selection_);
}

// Null when no assistive technology is active, nothing is selected or the control has no
// interface; both callers then stay silent.
QAccessibleInterface* SegmentedControl::selectedSegment() {
    const int index = selectedIndex();
    if (!QAccessible::isActive() || index < 0) return nullptr;
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this);
    return self ? self->child(index) : nullptr;
}

void SegmentedControl::announce() {
    QAccessibleInterface* segment = selectedSegment();
    if (!segment) return;
    QAccessibleEvent selected(segment, QAccessible::Selection);
    QAccessible::updateAccessibility(&selected);
    // The widget's focus has not moved, so Qt reports nothing by itself; the reader has to be told
    // which segment has it now.
    if (hasFocus()) tellFocusedSegment();
}

void SegmentedControl::tellFocusedSegment() {
    if (QAccessibleInterface* segment = selectedSegment()) {
        QAccessibleEvent focused(segment, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

void SegmentedControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // After Qt tells of the list taking the focus, which it does once this event is through: the
    // reader says the list's name, then the selected tab.
    QMetaObject::invokeMethod(this, [this] {
        // The focus may have moved on before this queued call runs. With `this` as context, the
        // call is dropped if the control is destroyed first.
        if (hasFocus()) tellFocusedSegment();
    }, Qt::QueuedConnection);
}

} // namespace nembit
