#pragma once

#include "library/ClientFolderStore.h"
#include "support/CaptureCoordinatorRig.h"
#include "ui/main/LibraryServices.h"

namespace nembit::test {

// The library screens' services over a capture rig's real store, settings and stand-ins.
inline LibraryServices libraryServices(CaptureCoordinatorRig& rig, ClientFolderStore& folders,
                                          CloudflareR2Uploader& archive) {
    LibraryServices s;
    s.store = rig.store.get();
    s.folders = &folders;
    s.settings = &rig.settings;
    s.account = &rig.account;
    s.tracker = &rig.tracker;
    s.clock = &rig.clock;
    s.coordinator = &rig.coordinator();
    s.calendar = &rig.calendar;
    s.uploader = &archive;
    return s;
}

} // namespace nembit::test
