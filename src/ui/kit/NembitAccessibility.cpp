#include "ui/kit/NembitAccessibility.h"

#include "ui/kit/NembitChevron.h"
#include "ui/kit/NembitInitialsTile.h"
#include "ui/kit/NembitRecLight.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitText.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>

#include <mutex>

namespace nembit {

namespace {

// What a screen marked a widget as; read when its interface is made.
const char* const kindProperty = "nembitAccessibleKind";
const char* const selectedProperty = "nembitAccessibleSelected";
enum class Kind { none, hidden, heading, window, tabList, tab, choice, notification };

Kind kindOf(const QObject* object) { return Kind(object->property(kindProperty).toInt()); }

// What a label shows, without the markup the kit's text sets its lines with.
QString shownText(const QLabel* label) {
    if (const auto* text = qobject_cast<const NembitText*>(label)) return text->plainText();
    return label->text();
}

// Every interface the kit makes.
class KitWidget : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
};

void mark(QWidget* widget, Kind kind) {
    NembitAccessibility::install();
    widget->setProperty(kindProperty, int(kind));
    // One made before the mark (a text or a name set first announces itself)
    // reads the widget as Qt would: it makes way for one that reads the mark.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<KitWidget*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

class HiddenWidget : public KitWidget {
public:
    explicit HiddenWidget(QWidget* widget) : KitWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    // What it holds (initials, a symbol) is part of the decoration.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

// Read by its name, else by the text it shows: a heading, or a notification (what a screen reader
// says of its own accord as it shows).
class TextWidget : public KitWidget {
public:
    using KitWidget::KitWidget;
    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            if (const auto* label = qobject_cast<const QLabel*>(object())) s = shownText(label);
        return s;
    }
};

// A tab or a choice: a button that is the selected one of its set or not,
// never a check box, however it keeps its state.
class ChoiceButton : public KitWidget {
public:
    ChoiceButton(QAbstractButton* button, QAccessible::Role role) : KitWidget(button, role) {}

    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) {
            s = button()->text();
            s.remove(QLatin1Char('&'));
        }
        return s;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = role() == QAccessible::PageTab ? button()->isChecked()
                                                    : button()->property(selectedProperty).toBool();
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled()) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override {
        if (action == pressAction() && button()->isEnabled()) button()->click();
        else QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }
};

void announceSelection(QAbstractButton* button) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

QAccessibleInterface* kitFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    switch (kindOf(object)) {
    case Kind::hidden: return new HiddenWidget(widget);
    case Kind::heading: return new TextWidget(widget, QAccessible::Heading);
    case Kind::window: return new KitWidget(widget, QAccessible::Window);
    case Kind::notification: return new TextWidget(widget, QAccessible::Notification);
    case Kind::tabList: return new KitWidget(widget, QAccessible::PageTabList);
    case Kind::tab:
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new ChoiceButton(button, QAccessible::PageTab);
        break;
    case Kind::choice:
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new ChoiceButton(button, QAccessible::Button);
        break;
    case Kind::none: break;
    }
    if (className == QLatin1String(NembitSectionLabel::staticMetaObject.className()))
        return new KitWidget(widget, QAccessible::Heading);
    for (const QMetaObject* decorative : {&NembitChevron::staticMetaObject, &NembitRecLight::staticMetaObject,
                                          &NembitStatusMark::staticMetaObject, &NembitInitialsTile::staticMetaObject})
        if (className == QLatin1String(decorative->className())) return new HiddenWidget(widget);
    return nullptr;
}

} // namespace

void NembitAccessibility::install() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(kitFactory); });
}

void NembitAccessibility::hide(QWidget* widget) { mark(widget, Kind::hidden); }

void NembitAccessibility::markHeading(QWidget* widget) { mark(widget, Kind::heading); }

void NembitAccessibility::markWindow(QWidget* widget) { mark(widget, Kind::window); }

void NembitAccessibility::markNotification(QWidget* widget) { mark(widget, Kind::notification); }

void NembitAccessibility::announce(QWidget* widget) {
    if (!QAccessible::isActive() || !widget->isVisible()) return;
    // Readers on this desktop say a notification as it comes to show, and have no event for one
    // that shows already: it comes to show again.
    QAccessibleEvent event(widget, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}

void NembitAccessibility::markTabs(QWidget* list, const QList<QAbstractButton*>& tabs) {
    mark(list, Kind::tabList);
    for (QAbstractButton* tab : tabs) {
        mark(tab, Kind::tab);
        QObject::connect(tab, &QAbstractButton::toggled, tab, [tab] { announceSelection(tab); });
    }
}

void NembitAccessibility::setSelected(QAbstractButton* button, bool selected) {
    const bool marked = kindOf(button) == Kind::choice;
    if (!marked) mark(button, Kind::choice);
    if (marked && button->property(selectedProperty).toBool() == selected) return;
    button->setProperty(selectedProperty, selected);
    if (marked) announceSelection(button);
}

void NembitAccessibility::setLabel(QWidget* control, QLabel* label) {
    label->setBuddy(control);
    if (control->accessibleName().isEmpty()) control->setAccessibleName(shownText(label));
}

void NembitAccessibility::setLabel(QWidget* control, const QString& name) {
    auto* label = new QLabel(name, control->parentWidget());
    label->setTextFormat(Qt::PlainText);
    label->hide();
    setLabel(control, label);
}

} // namespace nembit
