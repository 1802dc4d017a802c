#pragma once

namespace nembit {

// Whether this computer has a usable network path.
class NetworkStatus {
public:
    enum class Kind { online, unknown, offline };

    static NetworkStatus online(bool expensive, bool constrained) { return {Kind::online, expensive, constrained}; }
    static NetworkStatus unknown() { return {Kind::unknown, false, false}; }
    static NetworkStatus offline() { return {Kind::offline, false, false}; }
    // Only a satisfied path is online.
    static NetworkStatus fromPath(bool satisfied, bool expensive, bool constrained) {
        return satisfied ? online(expensive, constrained) : offline();
    }

    Kind kind() const { return kind_; }
    bool expensive() const { return expensive_; }
    bool constrained() const { return constrained_; }
    // Unknown counts as possibly online, so work never fails early on a stale answer.
    bool mayBeOnline() const { return kind_ != Kind::offline; }

    friend bool operator==(const NetworkStatus&, const NetworkStatus&) = default;

private:
    NetworkStatus(Kind kind, bool expensive, bool constrained)
        : kind_(kind), expensive_(expensive), constrained_(constrained) {}
    Kind kind_;
    bool expensive_;
    bool constrained_;
};

} // namespace nembit
