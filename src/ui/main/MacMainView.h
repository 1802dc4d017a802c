#pragma once

#include <QWidget>

namespace nembit {

// The main window's content; its sidebar, feed and pages come with the library views.
class MacMainView : public QWidget {
    Q_OBJECT
public:
    explicit MacMainView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nembit
