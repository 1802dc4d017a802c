#include "ui/pocket/MacFindMyView.h"

namespace nembit {

MacFindMyView::MacFindMyView(QWidget* parent) : NembitPaper(parent) { setObjectName(QStringLiteral("MacFindMyView")); }

} // namespace nembit
