/*
 * Stands in for a calendar: one object for the whole process, made on first use, answers a search
 * for a meeting with none.
 */
#include "wiring/StandInServices.h"

#include "account/CalendarManager.h"
#include "base/Executor.h"

namespace nembit {

namespace {

class NoCalendar final : public CalendarManager {
public:
    void findCurrentMeeting(std::function<void(std::optional<Meeting>)> done) override {
        findMeetingAround(Date{}, std::move(done));
    }
    void findMeetingAround(Date, std::function<void(std::optional<Meeting>)> done) override {
        // The answer is posted, not given inside the call, so `done` runs later on the main
        // executor.
        Executor::main().post([done = std::move(done)] { done(std::nullopt); });
    }
};

} // namespace

CalendarManager& calendarStandIn() {
    static NoCalendar calendar;
    return calendar;
}

} // namespace nembit
