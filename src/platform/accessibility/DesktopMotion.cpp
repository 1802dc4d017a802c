#include "platform/accessibility/DesktopMotion.h"

#include <gio/gio.h>

namespace nembit {

bool DesktopMotion::reduceMotion() {
    // GSettings aborts the process on a schema it does not know, so the schema
    // and its key are looked up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return false;
    const bool hasKey = g_settings_schema_has_key(schema, "enable-animations");
    bool reduce = false;
    if (hasKey) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        reduce = !g_settings_get_boolean(settings, "enable-animations");
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return reduce;
}

} // namespace nembit
