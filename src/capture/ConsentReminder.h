#pragma once

#include <string_view>

namespace nembit {

// The reminder to tell the room before the first recording of each launch.
namespace ConsentReminder {

inline constexpr std::string_view title = "Before you record";
inline constexpr std::string_view instruction =
    "Tell everyone present that you are recording, and get their agreement.";
inline constexpr std::string_view lawNote =
    "Many places, including much of Australia and several US states, require every person in a conversation to "
    "consent before it is recorded. nembit cannot obtain that for you.";
inline constexpr std::string_view scriptHeading = "Something you can say";
inline constexpr std::string_view script =
    "\u201CI am recording this so I can take notes afterwards. Is everyone happy with that?\u201D";
inline constexpr std::string_view agreeButton = "Everyone has agreed, start recording";
inline constexpr std::string_view notYetButton = "Not yet";
inline constexpr std::string_view settingTitle = "Consent reminder";
inline constexpr std::string_view settingDetail =
    "Reminds you to tell the room before the first recording each time nembit opens.";
inline constexpr std::string_view footnote = "You can turn this reminder off in Settings \u203A Recording.";

// Ask while the reminder setting is on and nobody agreed yet in this launch.
constexpr bool shouldAsk(bool reminderOn, bool askedThisLaunch) { return reminderOn && !askedThisLaunch; }

} // namespace ConsentReminder

} // namespace nembit
