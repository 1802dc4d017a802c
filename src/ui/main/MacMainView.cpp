/*
 * Builds a bare NembitPaper widget that carries only an object name.
 */
#include "ui/main/MacMainView.h"

namespace nembit {

MacMainView::MacMainView(QWidget* parent) : NembitPaper(parent) { setObjectName(QStringLiteral("MacMainView")); }

} // namespace nembit
