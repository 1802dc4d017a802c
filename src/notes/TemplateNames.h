#pragma once

#include <map>
#include <string>

namespace nembit {

// Old built-in template names and the current names that replaced them.
// Applied once wherever a template name comes in from storage or sync.
class TemplateNames {
public:
    static const std::map<std::string, std::string>& renamed();
    // The current name of `name`: its entry in `renamed`, else `name` unchanged.
    static std::string current(const std::string& name);
};

} // namespace nembit
