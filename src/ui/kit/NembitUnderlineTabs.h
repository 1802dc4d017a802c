#pragma once

#include <QAbstractButton>
#include <QVariant>
#include <QWidget>

#include <utility>
#include <vector>

namespace nembit {

class NembitRule;

// A row of text tabs; the selected one is underlined. Screen readers hear a
// tab list whose selected tab is the underlined one.
class NembitUnderlineTabs : public QWidget {
    Q_OBJECT
public:
    using Tab = std::pair<QVariant, QString>; // value, title

    NembitUnderlineTabs(std::vector<Tab> tabs, QVariant selection, QWidget* parent = nullptr);

    QVariant selection() const { return selection_; }
    // A value that matches no tab leaves every tab unselected.
    void setSelection(const QVariant& value);
    QList<QAbstractButton*> tabButtons() const { return buttons_; }
    // The selected tab's button, or none.
    QAbstractButton* selectedButton() const;

Q_SIGNALS:
    void selectionChanged(const QVariant& value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();

    std::vector<Tab> tabs_;
    QVariant selection_;
    QList<QAbstractButton*> buttons_;
    NembitRule* rule_;
};

} // namespace nembit
