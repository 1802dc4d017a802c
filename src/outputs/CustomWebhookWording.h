#pragma once

#include <string_view>

namespace nembit {

// The words under the custom webhook field of the connections tab.
struct CustomWebhookWording {
    static constexpr std::string_view explanation =
        "A Zapier, Make, n8n or other JSON webhook. A recording's notes, full transcript, your own notes and key "
        "moments are sent to it only when you choose Send to webhook on that recording. Teams is set up above.";
};

} // namespace nembit
