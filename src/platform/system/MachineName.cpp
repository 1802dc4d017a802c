/*
 * Finds a display name for the computer: pretty() reads the given file and lets prettyFrom()
 * extract the value, then falls back to the system host name if that is empty or the file cannot
 * be opened.
 */
#include "platform/system/MachineName.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace nembit {

std::string MachineName::prettyFrom(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (!line.starts_with(key)) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            const char quote = value.front();
            std::string unquoted;
            for (std::size_t i = 1; i + 1 < value.size(); ++i) {
                // In double quotes a backslash makes the next character literal. The bound keeps
                // it from swallowing the closing quote.
                if (value[i] == '\\' && quote == '"' && i + 2 < value.size()) ++i;
                unquoted += value[i];
            }
            value = unquoted;
        }
        // A later assignment replaces an earlier one, even with an empty value.
        found = value;
    }
    return found;
}

std::string MachineName::pretty(const std::filesystem::path& machineInfo) {
    std::ifstream in(machineInfo);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        if (auto name = prettyFrom(text.str()); !name.empty()) return name;
    }
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host) == 0) return host;
    return {};
}

} // namespace nembit
