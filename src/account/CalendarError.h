#pragma once

#include "account/CalendarManager.h"
#include "base/Error.h"

namespace nembit {

// Calendar or reminders access is off, or an item could not be saved.
class CalendarError : public CaseError<CalendarErrorKind> {
public:
    using Kind = CalendarErrorKind;
    explicit CalendarError(Kind kind);
    static std::string sentence(Kind kind);
};

} // namespace nembit
