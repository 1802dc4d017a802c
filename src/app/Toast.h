#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// The short outcome message a screen shows over its content.
struct Toast {
    enum class Kind { success, failure };

    std::string message;
    Kind kind = Kind::success;

    static constexpr double successSeconds = 2.5;

    std::string_view iconName() const {
        return kind == Kind::success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill";
    }
    bool isFailure() const { return kind == Kind::failure; }
    // How the toast reads to assistive technologies; the visible text is the bare message.
    std::string displayText() const { return isFailure() ? "Failed. " + message : message; }
    // A failure has none: it stays until dismissed or replaced.
    std::optional<double> autoDismissDelay() const {
        return isFailure() ? std::nullopt : std::optional<double>(successSeconds);
    }

    friend bool operator==(const Toast&, const Toast&) = default;
};

} // namespace nembit
