#pragma once

#include <QString>
#include <QWidget>

class QToolButton;

namespace nembit {

// One recording on the card: a rule, its title over its folder and length
// (and a mark when its copy failed), and the delete button. Drawn by itself rather than from labels, so a card
// with a thousand recordings builds its list quickly.
class PocketFileRow : public QWidget {
    Q_OBJECT
public:
    PocketFileRow(const QString& title, const QString& detail, QWidget* parent = nullptr);
    QToolButton* deleteButton() const { return delete_; }
    QString title() const { return title_; }
    QString detail() const { return detail_; }
    // A mark at the end of the detail line, in the warning colour, with why in its tip; empty: none.
    void setMark(const QString& mark, const QString& why);
    QString mark() const { return mark_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString title_;
    QString detail_;
    QString mark_;
    QToolButton* delete_;
};

} // namespace nembit
