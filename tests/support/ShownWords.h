#pragma once

// The words a screen puts before its user, and those of them that name
// another system's programs rather than this desktop's.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

namespace nembit::test {

// Every label, button text, tooltip, accessible name, placeholder, choice and menu item under `root`.
inline QStringList shownTexts(const QWidget& root) {
    QStringList texts;
    const auto addAction = [&](const QAction* action) {
        texts << action->text() << action->toolTip();
    };
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>()) widgets << child;
    for (const QWidget* widget : widgets) {
        texts << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription()
              << widget->windowTitle();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        if (const auto* field = qobject_cast<const QLineEdit*>(widget)) texts << field->placeholderText();
        if (const auto* box = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        for (const QAction* action : widget->actions()) addAction(action);
    }
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

// The texts under `root` that name another platform's programs, places or keys.
inline QStringList textsNamingAnotherSystem(const QWidget& root) {
    static const QRegularExpression elsewhere(
        QStringLiteral("\\b(Apple|Mac|macOS|Finder|iCloud|Outlook|Keychain|Siri|Spotlight|Dock|Time Machine|System "
                       "Settings|System Preferences|Internet Accounts|Privacy & Security|Cmd|Command-[A-Z]|Meta\\+[A-Z])\\b|\u2318"));
    QStringList found;
    for (const QString& text : shownTexts(root))
        if (text.contains(elsewhere)) found << text;
    return found;
}

} // namespace nembit::test
