/*
 * One process-wide object accepts feedback requests and does nothing with them.
 */
#include "ui/kit/Haptics.h"

namespace nembit {

Haptics& Haptics::shared() {
    static Haptics instance;
    return instance;
}

void Haptics::play(Style) {}

} // namespace nembit
