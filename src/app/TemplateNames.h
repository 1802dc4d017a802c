#pragma once

#include <map>
#include <string>
#include <string_view>

namespace nembit {

// Old built-in template names and the current names that replaced them.
struct TemplateNames {
    static const std::map<std::string, std::string, std::less<>>& renamed();
    // The current name of a stored template name; a name that is not an old one stays as it is.
    static std::string current(std::string_view name);
};

} // namespace nembit
