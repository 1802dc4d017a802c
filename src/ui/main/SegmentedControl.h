#pragma once

#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

namespace nembit {

// A row of segments, one per option, the selected one filled; clicking a
// segment selects its value.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    using Options = QList<QPair<QVariant, QString>>;

    explicit SegmentedControl(Options options, QWidget* parent = nullptr);
    const Options& options() const { return options_; }
    QVariant selection() const { return selection_; }
    void setSelection(const QVariant& value);
    // The segment's rectangle, for clicks and tests.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void selectionChanged(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Options options_;
    QVariant selection_;
};

} // namespace nembit
