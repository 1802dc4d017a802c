#include "ui/settings/MacSettingsView.h"

#include "ui/settings/MacAccountSettingsView.h"

#include <QVBoxLayout>

namespace nembit {

MacSettingsView::MacSettingsView(AccountManager* account, QWidget* parent) : NembitPaper(parent) {
    setObjectName(QStringLiteral("MacSettingsView"));
    setMinimumSize(560, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (account) column->addWidget(new MacAccountSettingsView(*account));
}

} // namespace nembit
