/*
 * Makes a bare paper surface that can be found by object name.
 */
#include "ui/capture/MacQuickDictationView.h"

namespace nembit {

MacQuickDictationView::MacQuickDictationView(QWidget* parent) : NembitPaper(parent) { setObjectName(QStringLiteral("MacQuickDictationView")); }

} // namespace nembit
