#pragma once

#include <QWidget>

namespace nembit {

class NembitText;
struct NembitTypeSpec;

// A square tile with a speaker's initials; its colours follow `active` alone.
class NembitInitialsTile : public QWidget {
    Q_OBJECT
public:
    NembitInitialsTile(const QString& initials, bool active, double size, QWidget* parent = nullptr);
    void setActive(bool active);
    // The label style above 28 points, the footnote style at or below.
    static const NembitTypeSpec& specFor(double size);
    NembitText* text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_;
    double size_;
    NembitText* text_;
};

} // namespace nembit
