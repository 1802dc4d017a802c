#include "ui/kit/NembitSectionLabel.h"

#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QAccessibleWidget>
#include <QVBoxLayout>

#include <mutex>

namespace nembit {

namespace {

// Section labels read as headings to assistive technology.
QAccessibleInterface* headingFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(NembitSectionLabel::staticMetaObject.className()) || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Heading);
}

} // namespace

NembitSectionLabel::NembitSectionLabel(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_ = new NembitText(text, NembitTypeSpec::footnoteStrong, NembitTheme::inkSecondary(), this);
    layout->addWidget(text_);
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(headingFactory); });
    setAccessibleName(text);
}

} // namespace nembit
