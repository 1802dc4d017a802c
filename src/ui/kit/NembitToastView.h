#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include "app/Toast.h"

#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;
class QToolButton;
class QHBoxLayout;

namespace nembit {

class NembitText;

// The banner that shows a toast, with a dismiss button when there is a dismiss
// action. The message wraps to the banner's width and shows whole, however long.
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

// Where a screen shows its one toast: a success clears itself after its delay,
// a failure stays until dismissed or replaced. The same toast again keeps the
// time it already had.
class NembitToastSlot : public QWidget {
    Q_OBJECT
public:
    explicit NembitToastSlot(QMargins margins, int bannerMaxWidth = QWIDGETSIZE_MAX, QWidget* parent = nullptr);

    const std::optional<Toast>& toast() const { return toast_; }
    void setToast(std::optional<Toast> toast);
    NembitToastView* view() const { return view_; }

Q_SIGNALS:
    void toastChanged();

private:
    std::optional<Toast> toast_;
    QHBoxLayout* row_;
    NembitToastView* view_ = nullptr;
    QTimer* timer_;
    int bannerMaxWidth_;
};

} // namespace nembit
