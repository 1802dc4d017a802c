#include "wiring/StandInServices.h"

#include "account/CalendarManager.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "outputs/CloudflareR2Uploader.h"

namespace nembit {

namespace {

class NoCalendar final : public CalendarManager {
public:
    void findCurrentMeeting(std::function<void(std::optional<Meeting>)> done) override {
        Executor::main().post([done = std::move(done)] { done(std::nullopt); });
    }
};

class ArchiveNotAvailable final : public CloudflareR2Uploader {
public:
    void upload(Request, Completion done) override {
        auto error = std::make_exception_ptr(Error("The audio archive is not available in this build yet."));
        Executor::main().post([done = std::move(done), error] { done({}, error); });
    }
};

} // namespace

CalendarManager& calendarStandIn() {
    static NoCalendar calendar;
    return calendar;
}

CloudflareR2Uploader& archiveStandIn() {
    static ArchiveNotAvailable archive;
    return archive;
}

} // namespace nembit
