/*
 * Builds an empty paper panel carrying a fixed object name.
 */
#include "ui/capture/MacMenuBarView.h"

namespace nembit {

MacMenuBarView::MacMenuBarView(QWidget* parent) : NembitPaper(parent) { setObjectName(QStringLiteral("MacMenuBarView")); }

} // namespace nembit
