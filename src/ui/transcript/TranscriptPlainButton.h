#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include <QAbstractButton>

class QHBoxLayout;

namespace nembit {

// A button with no look of its own: it shows the widgets laid in its row,
// and the whole row takes the click.
class TranscriptPlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TranscriptPlainButton(QWidget* parent = nullptr);
    // The row the button's content goes in; what is added there lets clicks through.
    QHBoxLayout* row() const { return row_; }
    void addContent(QWidget* content);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
};

} // namespace nembit
