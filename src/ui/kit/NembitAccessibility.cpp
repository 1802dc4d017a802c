#include "ui/kit/NembitAccessibility.h"

#include "ui/kit/NembitChevron.h"
#include "ui/kit/NembitInitialsTile.h"
#include "ui/kit/NembitRecLight.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitStatusMark.h"

#include <QAccessibleWidget>

#include <mutex>

namespace nembit {

namespace {

class HiddenWidget : public QAccessibleWidget {
public:
    explicit HiddenWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

QAccessibleInterface* kitFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String(NembitSectionLabel::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Heading);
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

} // namespace nembit
