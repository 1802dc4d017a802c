#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// How long local audio is kept, stored as its raw value in the audio retention setting.
enum class RetentionPeriod { forever, week, month, quarter };

// Every period, in the order the settings picker shows them.
constexpr std::array<RetentionPeriod, 4> kAllRetentionPeriods{RetentionPeriod::forever, RetentionPeriod::week,
                                                               RetentionPeriod::month, RetentionPeriod::quarter};

// The period whose raw value is exactly `text`, else nothing.
std::optional<RetentionPeriod> retentionPeriodFromRawValue(std::string_view text);
// The same, but a value that names no period keeps audio forever.
RetentionPeriod retentionPeriodFromSetting(std::string_view text);

std::string_view rawValue(RetentionPeriod period);
std::string_view label(RetentionPeriod period);
// 7, 30 or 90; nothing for forever.
std::optional<int> days(RetentionPeriod period);
// The removal age in seconds (days times 86,400); nothing for forever.
std::optional<double> removalAge(RetentionPeriod period);
// The sentence shown under the picker.
std::string explanation(RetentionPeriod period);

} // namespace nembit
