#pragma once

#include <mutex>
#include <optional>

namespace nembit {

// A flag that one run at a time owns; a caller that finds it taken reports
// busy instead of waiting. Only the holder's token releases it, so a caller
// that never took it (or whose run already ended) cannot free another's run.
class PocketTransferClaim {
public:
    using Token = unsigned long long;

    bool isTaken() const;
    // The holder's token when the caller now owns the claim; none (busy) when it was taken.
    [[nodiscard]] std::optional<Token> tryTake();
    // Frees the claim when `token` holds it; false, and nothing changes, otherwise.
    bool release(Token token);

private:
    mutable std::mutex mutex_;
    Token holder_ = 0; // 0: free
    Token last_ = 0;
};

} // namespace nembit
