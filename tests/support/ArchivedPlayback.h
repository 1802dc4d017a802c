#pragma once

// The service's archive on 127.0.0.1 and the real fetch of archived audio
// into a capture rig's library.
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "platform/crypto/SecretBytes.h"
#include "platform/http/HttpClient.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/NembitServiceStandIn.h"
#include "sync/account/ArchivedAudio.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace nembit::test {

class ArchivedPlayback {
public:
    // The rig's store is handed over as a raw pointer, so the rig must outlive this object. `http`
    // is built from `service`, which is why `service` is declared first.
    explicit ArchivedPlayback(CaptureCoordinatorRig& rig) : http(service.clientOptions()) {
        service.addAccount(account());
        token = service.issueToken("ann@example.test");
        ArchivedAudio::Dependencies deps;
        deps.store = rig.store.get();
        // The token and address are read at each call, so a test can change `token` later; the
        // download folder is fixed here.
        deps.client = [this, folder = rig.dir.path() / "downloads"]() -> std::optional<SyncClient> {
            return SyncClient(service.baseUrl(), token, http, folder);
        };
        deps.isSignedIn = [] { return true; };
        deps.libraryKey = [this] { return key; };
        deps.defaults = &defaults;
        deps.background = &background;
        audio = std::make_unique<ArchivedAudio>(std::move(deps));
    }
    static NembitServiceStandIn::Account account() {
        NembitServiceStandIn::Account a;
        a.email = "ann@example.test";
        a.password = "Correct-horse-1";
        return a;
    }
    // Moves the recording's audio into the archive (`remote` names the copy), leaving none here; answers its bytes.
    std::string archive(CaptureCoordinatorRig& rig, AudioRecordingSession& r, const std::string& remote,
                        bool upload = true) {
        // The whole file is read and closed before it is removed, as these bytes are what the test
        // compares with later.
        std::ifstream in(r.localAudioURL, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        in.close();
        std::filesystem::remove(r.localAudioURL);
        // Without the upload the recording still claims an archived copy, but none is put into the
        // service.
        if (upload) service.setArchived(r.id.toLowerString(), bytes);
        r.isSyncedToR2 = true;
        r.r2RemotePath = remote;
        rig.store->update(r);
        return bytes;
    }

    NembitServiceStandIn service;
    std::string token;
    HttpClient http;
    UserDefaults defaults{std::filesystem::path()};
    ThreadPoolExecutor background{1, "archive-test"};
    // Empty until a test sets it; the fetch asks for it through a lambda, so a later value is
    // seen.
    std::optional<SecretBytes> key;
    std::unique_ptr<ArchivedAudio> audio;
};

} // namespace nembit::test
