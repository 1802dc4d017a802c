#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace nembit {

// The suggested questions, each shown as a tag, in rows that wrap at the
// view's width so that every one stays in sight.
class NembitChatSuggestions : public QWidget {
    Q_OBJECT
public:
    NembitChatSuggestions(const QStringList& suggestions, bool isDisabled, std::function<void(const QString&)> onPick,
                          QWidget* parent = nullptr);

    QList<QAbstractButton*> buttons() const { return buttons_; }

private:
    QList<QAbstractButton*> buttons_;
    std::function<void(const QString&)> onPick_;
};

} // namespace nembit
