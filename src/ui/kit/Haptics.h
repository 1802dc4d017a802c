#pragma once

namespace nembit {

// Feedback after a completed action. The desktop gives none, so play is
// silent; callers keep calling it and must not depend on any effect.
class Haptics {
public:
    enum class Style { light, medium, heavy, success, warning, selection };

    static Haptics& shared();
    void play(Style style);

private:
    Haptics() = default;
};

} // namespace nembit
