#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace nembit {

// Orders texts the way the user's locale does, ignoring case but not accents:
// the order of lists the user reads, such as client folder names.
class LocaleCollator {
public:
    // An empty locale name means the process's current locale.
    explicit LocaleCollator(const std::string& localeName = {});
    ~LocaleCollator();
    LocaleCollator(const LocaleCollator&) = delete;
    LocaleCollator& operator=(const LocaleCollator&) = delete;

    // Negative, zero or positive like strcmp; texts are UTF-8.
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

    // The collator of the current locale, made on first use.
    static const LocaleCollator& current();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nembit
