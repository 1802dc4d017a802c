#pragma once

#include <QString>

#include <string>

class QLabel;

namespace nembit {

// A name that a card or any device in range chose, made fit to show: control
// characters replaced, long names cut with an ellipsis. Labels showing it are
// plain text.
struct PocketShownName {
    static constexpr std::size_t maxCharacters = 48;
    static QString of(const std::string& name);
};

} // namespace nembit
