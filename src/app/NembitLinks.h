#pragma once

#include <string_view>

namespace nembit {

// The web pages the app links to.
struct NembitLinks {
    static constexpr std::string_view privacyPolicy = "https://nembit.app/privacy";
    // The product's web domain, as the exports' footer names it.
    static constexpr std::string_view webDomain = "nembit.app";
    // The address as the account tab labels it: without its scheme.
    static std::string_view withoutScheme(std::string_view address);
};

} // namespace nembit
