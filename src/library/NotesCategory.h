#pragma once

#include "library/AudioRecordingSession.h"

#include <optional>
#include <string_view>

namespace nembit {

// The four ways the home feed narrows the library, in menu order.
class NotesCategory {
public:
    enum Value { all, meetings, technical, starred };

    constexpr NotesCategory(Value value) : value_(value) {}
    static std::optional<NotesCategory> fromRaw(std::string_view raw);
    static constexpr Value allCases[] = {all, meetings, technical, starred};

    Value value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view title() const;
    // The name of the system symbol shown beside the title.
    std::string_view iconName() const;

    bool includes(const AudioRecordingSession& recording) const;

    friend bool operator==(NotesCategory, NotesCategory) = default;

private:
    Value value_;
};

} // namespace nembit
