/*
 * Passes samples from an appending thread to a reading one through a buffer guarded by a mutex,
 * with a condition variable to wake the reader.
 */
#include "platform/speech/SpeechRecognitionRequest.h"

namespace nembit {

void SpeechRecognitionRequest::append(std::span<const std::int16_t> samples) {
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        pending_.insert(pending_.end(), samples.begin(), samples.end());
    }
    ready_.notify_one();
}

void SpeechRecognitionRequest::endAudio() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ready_.notify_all();
}

bool SpeechRecognitionRequest::audioEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool SpeechRecognitionRequest::nextBlock(std::vector<std::int16_t>& block, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, stop, [this] { return ended_ || !pending_.empty(); });
    // Samples still pending when the audio ends are handed over first, and the call after that
    // gives false. A stop gives false even with samples left.
    if (stop.stop_requested() || pending_.empty()) return false;
    block.clear();
    block.swap(pending_);
    return true;
}

} // namespace nembit
