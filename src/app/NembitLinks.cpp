/*
 * Shortens an address for display by cutting everything through the first "://".
 */
#include "app/NembitLinks.h"

namespace nembit {

std::string_view NembitLinks::withoutScheme(std::string_view address) {
    const auto at = address.find("://");
    return at == std::string_view::npos ? address : address.substr(at + 3);
}

} // namespace nembit
