/*
 * Points the settings window's services at the rig's own objects, so the rig must outlive the
 * returned value and the models made through it.
 */
#pragma once

#include "support/SettingsRig.h"
#include "ui/settings/SettingsView.h"

namespace nembit::test {

// Every page of the settings window over the rig's objects.
inline SettingsServices settingsServicesFor(SettingsRig& rig) {
    SettingsServices s;
    s.account = &rig.account;
    s.connections = &rig.connections;
    s.settings = &rig.settings;
    s.consent = &rig.ai.consent;
    s.aiConnections = &rig.connectionsAI;
    s.aiAccount = &rig.ai.account;
    // Called per request, so each call builds a new model over the same shared objects.
    s.recording = [&rig] { return rig.recording(); };
    s.aiModels = [&rig] { return rig.aiModels(); };
    s.memoryImport = [&rig] { return rig.memoryImport(); };
    s.notes = [&rig] { return rig.notes(); };
    return s;
}

} // namespace nembit::test
