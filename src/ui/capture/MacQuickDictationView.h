#pragma once

#include <QWidget>

namespace nembit {

// The quick dictation window's content.
class MacQuickDictationView : public QWidget {
    Q_OBJECT
public:
    explicit MacQuickDictationView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nembit
