#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QScrollArea;

namespace nembit {

// A sideways-scrolling row of suggested questions, each shown as a tag.
class NembitChatSuggestions : public QWidget {
    Q_OBJECT
public:
    NembitChatSuggestions(const QStringList& suggestions, bool isDisabled, std::function<void(const QString&)> onPick,
                          QWidget* parent = nullptr);

    QList<QAbstractButton*> buttons() const { return buttons_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    QScrollArea* scroll_;
    QList<QAbstractButton*> buttons_;
    std::function<void(const QString&)> onPick_;
};

} // namespace nembit
