#pragma once

#include "base/Error.h"

#include <cstdint>
#include <string>

namespace nembit {

// The card Wi-Fi transfer's errors; what() is the sentence shown, caseText()
// the form written to the transfer log.
class WiFiTransferError : public Error {
public:
    enum class Case { transferIncomplete, credentialsUnavailable, socketTimeout, localNetworkDenied };

    static WiFiTransferError transferIncomplete(std::int64_t received, std::int64_t expected);
    static WiFiTransferError credentialsUnavailable();
    static WiFiTransferError socketTimeout();
    static WiFiTransferError localNetworkDenied();

    Case which() const { return which_; }
    std::int64_t received() const { return received_; }
    std::int64_t expected() const { return expected_; }
    // "transferIncomplete(received: 60000, expected: 100000)", "socketTimeout".
    std::string caseText() const;
    friend bool operator==(const WiFiTransferError& a, const WiFiTransferError& b) {
        return a.which_ == b.which_ && a.received_ == b.received_ && a.expected_ == b.expected_;
    }

private:
    WiFiTransferError(Case which, std::string sentence, std::int64_t received = 0, std::int64_t expected = 0)
        : Error(std::move(sentence)), which_(which), received_(received), expected_(expected) {}
    Case which_;
    std::int64_t received_;
    std::int64_t expected_;
};

// How an error is written in the transfer log: a Wi-Fi error by its case, any other by its sentence.
std::string wifiErrorLogText(const std::exception& error);

} // namespace nembit
