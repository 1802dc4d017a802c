#pragma once

// What a screen reader is told as the focus moves: the name of each control or
// part a focus event names, in order, while the log stands; and what it says of
// its own accord: each notification as it comes to show; and each new description
// it is told of.
#include <QAccessible>
#include <QStringList>

// Qt sends accessibility events only while the platform's accessibility is on, which a
// platform without a screen reader (offscreen, or X without a bus) never turns on, and
// QAccessible::setActive does not turn on. These are the exported parts of Qt's platform
// API that turn it on, declared as far as the log needs them (the headers are not packaged).
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility* accessibility() const;
};
class QGuiApplicationPrivate {
public:
    static QPlatformIntegration* platform_integration;
};

namespace nembit::test {

class AccessibleFocusLog {
public:
    AccessibleFocusLog() {
        // The platforms the tests run on keep the platform's own accessibility object.
        if (QGuiApplicationPrivate::platform_integration)
            if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platform_integration->accessibility())
                platform->setActive(true);
        current() = this;
        QAccessible::installUpdateHandler(&AccessibleFocusLog::handle);
    }
    ~AccessibleFocusLog() {
        QAccessible::installUpdateHandler(nullptr);
        current() = nullptr;
    }
    AccessibleFocusLog(const AccessibleFocusLog&) = delete;
    AccessibleFocusLog& operator=(const AccessibleFocusLog&) = delete;

    const QStringList& names() const { return names_; }
    const QStringList& announced() const { return announced_; }
    const QStringList& descriptions() const { return descriptions_; }
    void clear() {
        names_.clear();
        announced_.clear();
        descriptions_.clear();
    }

private:
    static AccessibleFocusLog*& current() {
        static AccessibleFocusLog* log = nullptr;
        return log;
    }
    static void handle(QAccessibleEvent* event) {
        if (!current()) return;
        QAccessibleInterface* told = event->accessibleInterface();
        if (event->type() == QAccessible::Focus)
            current()->names_ << (told ? told->text(QAccessible::Name) : QStringLiteral("(nothing)"));
        else if (event->type() == QAccessible::ObjectShow && told && told->role() == QAccessible::Notification)
            current()->announced_ << told->text(QAccessible::Name);
        else if (event->type() == QAccessible::DescriptionChanged && told)
            current()->descriptions_ << told->text(QAccessible::Description);
    }

    QStringList names_;
    QStringList announced_;
    QStringList descriptions_;
};

} // namespace nembit::test
