#pragma once

#include "platform/speech/whisper/WhisperModelDownloader.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace nembit::test {

// The public model hub on 127.0.0.1: every file under /repo/resolve/main/ is
// the same checked body, or a 503 while `refuse` is set. Notes the paths asked for.
struct ModelHubStandIn {
    TempDir dir;
    std::string body = std::string(2'500'000, 'w');
    std::atomic<bool> refuse{false};
    LoopbackServer hub;

    ModelHubStandIn() {
        writeFile(dir / "model", body);
        const std::string sha = WhisperModelDownloader::sha256Hex(dir / "model");
        hub.server().Get(R"(/repo/resolve/main/(.+))", [this, sha](const httplib::Request& in, httplib::Response& out) {
            {
                std::lock_guard lock(mutex_);
                paths_.push_back(in.path);
            }
            if (refuse) {
                out.status = 503;
                return;
            }
            out.set_header("X-Linked-Etag", "\"" + sha + "\"");
            out.set_content(body, "application/octet-stream");
        });
    }
    std::string base() const { return hub.baseUrl() + "/repo/resolve/main"; }
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

} // namespace nembit::test
