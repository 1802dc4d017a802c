#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// The short outcome message a screen shows over its content. A warning tells of work done with
// something wrong after it (a file imported whose notes were not sent): it looks and stays as a
// failure does, but is not read as one.
struct Toast {
    enum class Kind { success, failure, warning };

    std::string message;
    Kind kind = Kind::success;

    static constexpr double successSeconds = 2.5;

    std::string_view iconName() const {
        return kind == Kind::success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill";
    }
    bool isFailure() const { return kind == Kind::failure; }
    // A failure or a warning: drawn in the warning colour.
    bool warns() const { return kind != Kind::success; }
    // How the toast reads to assistive technologies; the visible text is the bare message.
    std::string displayText() const {
        return kind == Kind::failure ? "Failed. " + message : kind == Kind::warning ? "Warning. " + message : message;
    }
    // A failure or a warning has none: it stays until dismissed or replaced.
    std::optional<double> autoDismissDelay() const {
        return warns() ? std::nullopt : std::optional<double>(successSeconds);
    }

    friend bool operator==(const Toast&, const Toast&) = default;
};

} // namespace nembit
