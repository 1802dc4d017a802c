#pragma once

#include "base/Clock.h"
#include "ui/kit/NembitButton.h"

#include <functional>

namespace nembit {

// Copies a text to the clipboard and confirms in place: "Copied" with a check
// mark for two seconds after the last press.
class NembitCopyButton : public NembitButton {
    Q_OBJECT
public:
    static constexpr double confirmSeconds = 2.0;

    NembitCopyButton(const QString& text, const QString& label, const QString& announcement, bool compact,
                     std::function<void()> onCopied = {}, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    bool copied() const { return copied_; }
    QString lastAnnouncement() const { return lastAnnouncement_; }
    void copy();

private:
    void showCaption();

    QString text_;
    QString label_;
    QString announcement_;
    std::function<void()> onCopied_;
    Clock& clock_;
    bool copied_ = false;
    TimerHandle reset_;
    QString lastAnnouncement_;
};

} // namespace nembit
