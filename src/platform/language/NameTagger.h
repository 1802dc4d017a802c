#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// Personal names in running text, as written and in order of appearance (a name said twice is
// listed twice), a name of several words kept as one. A small rule-based tagger: capitalised
// words that are not common sentence words and that the text never writes in lower case, joined
// when they follow each other.
class NameTagger {
public:
    static std::vector<std::string> personalNames(std::string_view text);
};

} // namespace nembit
