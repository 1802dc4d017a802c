#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace nembit {

class NembitText;

// The banner that shows a toast, with a dismiss button when there is a dismiss action.
class NembitToastView : public QWidget {
    Q_OBJECT
public:
    NembitToastView(const QString& message, bool isFailure, std::function<void()> onDismiss = {},
                    QWidget* parent = nullptr);

    bool isFailure() const { return isFailure_; }
    NembitText* messageView() const { return message_; }
    QToolButton* dismissButton() const { return dismiss_; }
    // The whole banner's label for assistive technology.
    static QString accessibleLabel(const QString& message, bool isFailure);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    bool isFailure_;
    std::function<void()> onDismiss_;
    QWidget* banner_;
    QLabel* symbol_;
    NembitText* message_;
    QToolButton* dismiss_ = nullptr;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
