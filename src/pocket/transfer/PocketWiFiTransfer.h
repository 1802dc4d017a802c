#pragma once

#include "pocket/link/PocketDownload.h"
#include "pocket/link/PocketFile.h"
#include "pocket/transfer/PocketWiFiEndpoint.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace nembit {

class Clock;
class Executor;
class PocketLink;

// What one Wi-Fi copy works with: the link that carries the control
// dialogue, the main queue (where the link's report is read), the clock the
// socket's time-outs run on, the file port, the transfer log, and the stop
// that ends the copy early (quitting ends it too).
struct PocketWiFiTransferContext {
    PocketLink& link;
    Executor& main;
    Clock& clock;
    PocketWiFiEndpoint endpoint;
    std::function<void(const std::string&)> log;
    std::stop_token stop;
};

// Copies one recording off the card over its own Wi-Fi file port: the link
// raises the card's Wi-Fi and orders the recording onto the port, the bytes
// stream straight into the file. Blocking: call it from a card worker.
class PocketWiFiTransfer {
public:
    using Progress = std::function<void(double)>;

    static constexpr int connectAttempts = 3;
    static constexpr double connectTimeout = 8.0;
    static constexpr double readTimeout = 20.0;
    static constexpr double tailTimeout = 2.0;
    static constexpr std::int64_t unstatedSlack = 1 << 20;

    // Returns `complete` or `endedWithoutSize`; throws WiFiTransferError, the
    // socket's connection failure, or PocketTransferError when the file
    // cannot be opened.
    static PocketDownload::Verdict copy(const PocketFile& file, const std::filesystem::path& destination,
                                        const PocketWiFiTransferContext& context, const Progress& progress);
    // The socket stage of `copy`, once the card's Wi-Fi details are known.
    static PocketDownload::Verdict receiveOverSocket(const PocketFile& file, const std::filesystem::path& destination,
                                                     const PocketWiFiTransferContext& context,
                                                     const Progress& progress);
    // The most bytes read when the card states no size: twice the estimate and 1 MB more.
    static std::int64_t unstatedLimit(const PocketFile& file);
};

} // namespace nembit
