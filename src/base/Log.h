#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nembit {

// One line to standard output: "[Tag] sentence". No levels; never a secret.
void logLine(std::string_view tag, std::string_view sentence);

// Tests capture the lines instead of printing them. Returns the previous sink.
using LogSink = std::function<void(const std::string& line)>;
LogSink setLogSink(LogSink sink);

} // namespace nembit
