/*
 * Puts a simulated card where the app would otherwise use Bluetooth, for trying the card screens
 * by hand. install() builds the queue, central, file port and card, fills the card with tone
 * recordings, applies the stall and drop switches, and then installs the central for the app. Only
 * after that does it publish the simulation, so endpoint() and card() answer nothing until it is
 * complete. The simulation then stays for the rest of the process.
 */
#include "wiring/SimulatedPocketCard.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "platform/audio/Mp3ToneEncoder.h"
#include "platform/ble/BleCentral.h"
#include "pocket/sim/SimulatedCard.h"
#include "pocket/sim/SimulatedWiFiPort.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace nembit {

namespace {

// The card writes 32 kbit/s: 4000 bytes a second.
constexpr double kBytesPerSecond = 4000.0;

// The order of the members matters: `central` is built from `queue`, so the queue must be declared
// first, and it is destroyed after the central. `card` stays null until install() adds one.
struct Simulation {
    SerialQueue queue{"com.nembit.pocket.simulated"};
    SimulatedCentral central{queue, Clock::system()};
    std::shared_ptr<SimulatedWiFiPort> port = std::make_shared<SimulatedWiFiPort>();
    std::shared_ptr<SimulatedCard> card;
};

std::once_flag gOnce;
Simulation* gSimulation = nullptr;

// The card's folder ("20250131") and name ("PH250131090000") of a recording made at `at`, in the card's UTC.
std::pair<std::string, std::string> cardNames(Date at) {
    const auto seconds = static_cast<std::time_t>(at.unixSeconds());
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char folder[16], name[24];
    std::strftime(folder, sizeof folder, "%Y%m%d", &utc);
    // "PH" and twelve digits make 14 characters, so the 24 bytes leave room for the ending zero;
    // the folder's eight digits fit their 16 in the same way.
    std::strftime(name, sizeof name, "PH%y%m%d%H%M%S", &utc);
    return {folder, name};
}

void addRecording(SimulatedCard& card, Date at, double seconds) {
    std::string audio = Mp3ToneEncoder::encode(seconds);
    auto [folder, name] = cardNames(at);
    // The length is derived from the encoded size, not copied from `seconds`, so it agrees with
    // the bytes served: 160000 bytes make 40 seconds. The size is read before the audio is moved,
    // since a braced list is evaluated from left to right.
    card.files.push_back({folder, name, static_cast<double>(audio.size()) / kBytesPerSecond, std::move(audio)});
}

} // namespace

bool SimulatedPocketCard::turnsOn(const char* value) {
    if (!value) return false;
    std::string text(value);
    // The character passes as unsigned because std::tolower is undefined for negative values,
    // which a plain char can hold. "YES" and "On" therefore work as well.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "1" || text == "yes" || text == "true" || text == "on";
}

bool SimulatedPocketCard::requested() { return turnsOn(std::getenv(switchVariable)); }

void SimulatedPocketCard::install() {
    std::call_once(gOnce, [] {
        static Simulation simulation;
        simulation.card = simulation.central.add();
        simulation.card->wifiPort = simulation.port;
        // Newest first, as a card lists them; the long one takes the Wi-Fi route.
        const Date now = Clock::system().now();
        constexpr double kHour = 3600;
        addRecording(*simulation.card, Date::fromUnixSeconds(now.unixSeconds() - 2 * kHour), 40);
        addRecording(*simulation.card, Date::fromUnixSeconds(now.unixSeconds() - 26 * kHour), 150);
        addRecording(*simulation.card, Date::fromUnixSeconds(now.unixSeconds() - 74 * kHour), 25);
        auto named = [&](const char* variable) -> const std::string* {
            // Places count from 1, so "2" gives files[1], the 150-second recording. Unset, text
            // without a leading number, zero, negative or past the end gives null, and the switch
            // then does nothing. The list must be filled before this is asked.
            const char* value = std::getenv(variable);
            const long place = value ? std::strtol(value, nullptr, 10) : 0;
            if (place < 1 || static_cast<std::size_t>(place) > simulation.card->files.size()) return nullptr;
            return &simulation.card->files[static_cast<std::size_t>(place) - 1].name;
        };
        // Zero is the number of bytes sent before the stall, so not even the first one goes out.
        if (const auto* name = named(stallVariable)) simulation.card->options.stallsAfter[*name] = 0;
        if (const auto* name = named(dropVariable)) simulation.card->options.dropsDuring.insert(*name);
        installProductionBleCentral({&simulation.central, &simulation.queue});
        gSimulation = &simulation;
        logLine("Nembit", "a simulated Pocket card stands in for Bluetooth; its file port is 127.0.0.1:" +
                              std::to_string(simulation.port->port()));
    });
}

std::optional<PocketWiFiEndpoint> SimulatedPocketCard::endpoint() {
    if (!gSimulation) return std::nullopt;
    PocketWiFiEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    // The port number is asked of the running file port, so it matches what install() logged.
    endpoint.port = gSimulation->port->port();
    return endpoint;
}

SimulatedCard* SimulatedPocketCard::card() { return gSimulation ? gSimulation->card.get() : nullptr; }

} // namespace nembit
