#pragma once

#include "base/Date.h"

#include <memory>
#include <string>

namespace nembit {

// The user's medium date and short time ("Dec 16, 2026, 3:04 AM" in English);
// ISO 8601 when the locale has no formatter.
std::string localDateTimeText(Date date);
// The user's short time, no date ("3:45 PM"); empty when the locale has no formatter.
std::string localShortTimeText(Date date);

// The user's long date and short time ("December 16, 2026 at 3:04 AM").
std::string localLongDateTimeText(Date date);

// One formatter kept for many dates, for loops that write hundreds of them.
// Not for sharing between threads.
class LocalDateTimeFormat {
public:
    enum class DateStyle { medium, long_ };
    explicit LocalDateTimeFormat(DateStyle style);
    ~LocalDateTimeFormat();
    LocalDateTimeFormat(const LocalDateTimeFormat&) = delete;
    LocalDateTimeFormat& operator=(const LocalDateTimeFormat&) = delete;
    std::string text(Date date) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nembit
