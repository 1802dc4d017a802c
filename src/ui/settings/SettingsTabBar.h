#pragma once

#include <QWidget>

#include <utility>
#include <vector>

class QToolButton;

namespace nembit {

// The settings window's row of tabs: each a symbol over its title, one
// selected at a time, in the ink while selected.
class SettingsTabBar : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        QString title;
        QString symbol;
    };
    explicit SettingsTabBar(std::vector<Tab> tabs, QWidget* parent = nullptr);

    int selection() const { return selection_; }
    void setSelection(int index);
    const std::vector<QToolButton*>& buttons() const { return buttons_; }

Q_SIGNALS:
    void selected(int index);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    void restyle(std::size_t button, const QFont& font);

    std::vector<Tab> tabs_;
    std::vector<QToolButton*> buttons_;
    int selection_ = -1;
};

} // namespace nembit
