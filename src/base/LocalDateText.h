#pragma once

#include "base/Date.h"

#include <string>

namespace nembit {

// The user's medium date and short time ("Dec 16, 2026, 3:04 AM" in English);
// ISO 8601 when the locale has no formatter.
std::string localDateTimeText(Date date);
// The user's short time, no date ("3:45 PM"); empty when the locale has no formatter.
std::string localShortTimeText(Date date);

} // namespace nembit
