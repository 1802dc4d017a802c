/*
 * Builds the card's endpoint from the protocol's constants; interfacesFolder keeps its default and
 * localNetworkAllowed stays empty.
 */
#include "pocket/transfer/PocketWiFiEndpoint.h"

#include "pocket/link/PocketFile.h"

namespace nembit {

PocketWiFiEndpoint PocketWiFiEndpoint::card() {
    PocketWiFiEndpoint endpoint;
    endpoint.host = std::string(PocketProtocol::pocketWiFiHost);
    endpoint.port = PocketProtocol::pocketWiFiPort;
    endpoint.wifiOnly = true;
    return endpoint;
}

} // namespace nembit
