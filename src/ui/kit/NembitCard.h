#pragma once

#include <QWidget>

namespace nembit {

// The card look around some content: padded, on the raised surface, with a
// hairline border that can be switched off without changing the size.
class NembitCard : public QWidget {
    Q_OBJECT
public:
    NembitCard(QWidget* content, double padding, bool hasBorder, QWidget* parent = nullptr);
    bool hasBorder() const { return hasBorder_; }
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    bool hasBorder_;
};

} // namespace nembit
