#include "ui/settings/MacSettingsView.h"

namespace nembit {

MacSettingsView::MacSettingsView(QWidget* parent) : NembitPaper(parent) { setObjectName(QStringLiteral("MacSettingsView")); }

} // namespace nembit
