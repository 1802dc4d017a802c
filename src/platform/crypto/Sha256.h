#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace nembit {

// SHA-256: one shot, or streaming through update() and finish().
class Sha256 {
public:
    static constexpr std::size_t kDigestSize = 32;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    Sha256& update(std::string_view bytes);
    // The 32-byte digest; the hasher then starts over.
    std::string finish();

    static std::string digest(std::string_view bytes);

private:
    struct Free {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

} // namespace nembit
