#pragma once

#include <QLayout>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

namespace nembit {

// Wraps items into left-aligned rows; `spacing` goes between items and between rows.
class NembitTagFlow : public QLayout {
public:
    // Measures an item: with no width it gives its natural size, with a width
    // the size it takes within it.
    using Measure = std::function<QSizeF(std::optional<double> width)>;

    // The two layout operations, on measured items.
    static QSizeF sizeThatFits(double spacing, std::optional<double> proposedWidth, const std::vector<Measure>& items);
    static std::vector<QRectF> place(double spacing, const QRectF& bounds, const std::vector<Measure>& items);

    explicit NembitTagFlow(double spacing, QWidget* parent = nullptr);
    ~NembitTagFlow() override;

    double flowSpacing() const { return spacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    std::vector<Measure> measures() const;

    double spacing_;
    std::vector<QLayoutItem*> items_;
};

} // namespace nembit
