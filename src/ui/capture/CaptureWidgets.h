#pragma once

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;

namespace nembit {

// A panel on the theme's paper, the ground of the capture windows.
class PaperPanel : public QWidget {
    Q_OBJECT
public:
    explicit PaperPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button that draws nothing of its own: its content is the label and its
// whole rectangle takes clicks. Dims its content while disabled.
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(QWidget* content = nullptr, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QHBoxLayout* row_;
};

} // namespace nembit
