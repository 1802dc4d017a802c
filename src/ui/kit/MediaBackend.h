#pragma once

namespace nembit {

// Chooses Qt's media backend before the first player exists.
class MediaBackend {
public:
    // Call before creating a QMediaPlayer; repeated calls are harmless.
    static void prepare();
};

} // namespace nembit
