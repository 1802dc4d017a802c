#pragma once

#include <string>

namespace nembit {

// The summary of a new capture until its notes replace it.
const std::string& summaryPlaceholderSaved();
// The summary of a recording transcribed with automatic notes off.
const std::string& summaryPlaceholderTranscribed();

} // namespace nembit
