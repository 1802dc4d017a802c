#pragma once

#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

class QAccessibleInterface;

namespace nembit {

// A row of segments, one per option, the selected one filled; clicking a
// segment selects its value. It takes focus, the arrow keys (and Home, End)
// move the selection, and screen readers hear a tab list with one selected tab, which they are told
// of as the control takes the focus. The screen names the list (setAccessibleName).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    using Options = QList<QPair<QVariant, QString>>;

    explicit SegmentedControl(Options options, QWidget* parent = nullptr);
    const Options& options() const { return options_; }
    QVariant selection() const { return selection_; }
    // The selected segment's place; -1 when no option holds the selection.
    int selectedIndex() const;
    void setSelection(const QVariant& value);
    // The segment's rectangle, for clicks and tests.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void selectionChanged(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // Selects as the user did: says so to listeners and screen readers.
    void choose(int index);
    void announce();
    void tellFocusedSegment();
    QAccessibleInterface* selectedSegment();

    Options options_;
    QVariant selection_;
};

} // namespace nembit
