#pragma once

#include <QWidget>

namespace nembit {

// A hairline with an empty gap of `inset` at its leading edge.
class NembitRule : public QWidget {
    Q_OBJECT
public:
    explicit NembitRule(double inset = 0, QWidget* parent = nullptr);
    double inset() const { return inset_; }
    // The drawn part of a rule `width` wide.
    QRectF lineRect(double width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double inset_;
};

} // namespace nembit
