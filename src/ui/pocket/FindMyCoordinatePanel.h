#pragma once

#include <QString>
#include <QWidget>

namespace nembit {

// Where the card was last seen, drawn to scale without map tiles: the marker in
// the middle of a 0.005-degree square, its coordinates and a scale bar.
class FindMyCoordinatePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double spanDegrees = 0.005;
    explicit FindMyCoordinatePanel(QWidget* parent = nullptr);
    void centreOn(double latitude, double longitude, const QString& title);
    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }
    // The marker's name.
    const QString& title() const { return title_; }
    // Metres that the span covers east to west at this latitude.
    static double spanMetresEastWest(double latitude);
    static double spanMetresNorthSouth();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double latitude_ = 0;
    double longitude_ = 0;
    QString title_;
};

} // namespace nembit
