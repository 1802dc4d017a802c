#pragma once

// What the screen showed of a widget in the first frame painted once it was
// ready, to hold against what it shows once everything has settled.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <optional>

namespace nembit::test {

// What the screen shows of a widget, as last painted: the window's frame as it was put on screen, not the
// widget drawn again now.
inline QImage shownOnScreen(QWidget* widget) {
    QWidget* window = widget->window();
    const QRect area(widget->mapTo(window, QPoint()), widget->size());
    return window->screen()->grabWindow(window->winId()).toImage().copy(area);
}

// Runs `painted` at each paint of `watched` or a widget inside it, as the frame it belongs to is drawn.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* watched, std::function<void()> painted) : watched_(watched), painted_(std::move(painted)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() == QEvent::Paint && widget && (widget == watched_ || watched_->isAncestorOf(widget)))
            painted_();
        return false;
    }

private:
    QWidget* watched_;
    std::function<void()> painted_;
};

// What the screen showed of `shown` in the first frame that painted inside `watched` once `ready` held.
class FirstFrame {
public:
    FirstFrame(const FirstFrame&) = delete;
    FirstFrame& operator=(const FirstFrame&) = delete;
    FirstFrame(QWidget* watched, QWidget* shown, std::function<bool()> ready)
        : watch_(watched, [this, shown, ready = std::move(ready)] {
              if (queued_ || !ready()) return;
              queued_ = true;
              // Once the frame this paint belongs to is drawn whole.
              QMetaObject::invokeMethod(qApp, [this, shown] { image_ = shownOnScreen(shown); }, Qt::QueuedConnection);
          }) {}
    const std::optional<QImage>& image() const { return image_; }

private:
    bool queued_ = false;
    std::optional<QImage> image_;
    PaintWatch watch_;
};

} // namespace nembit::test
