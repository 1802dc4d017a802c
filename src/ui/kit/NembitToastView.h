#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include "app/Toast.h"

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
    explicit NembitToastView(Toast toast, std::function<void()> onDismiss = {}, QWidget* parent = nullptr);

    const Toast& toast() const { return toast_; }
    NembitText* messageView() const { return message_; }
    QToolButton* dismissButton() const { return dismiss_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    Toast toast_;
    std::function<void()> onDismiss_;
    QWidget* banner_;
    QLabel* symbol_;
    NembitText* message_;
    QToolButton* dismiss_ = nullptr;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
