#pragma once

namespace nembit {

// Opens the library chats at launch and lets a client folder's deletion take
// its chats with it.
void installProductionChat();

} // namespace nembit
