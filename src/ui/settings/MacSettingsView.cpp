#include "ui/settings/MacSettingsView.h"

#include "ui/settings/AIConsentList.h"
#include "ui/settings/MacAIModelsSection.h"
#include "ui/settings/PlanNotesCompanyCard.h"
#include "ui/kit/NembitSectionLabel.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace nembit {

MacSettingsView::MacSettingsView(QWidget* parent) : MacSettingsView(AIServices{}, parent) {}

MacSettingsView::MacSettingsView(AIServices ai, QWidget* parent) : NembitPaper(parent) {
    setObjectName(QStringLiteral("MacSettingsView"));
    if (!ai.consent && !ai.connections) return;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    if (ai.connections) {
        column->addWidget(new MacAIModelsSection(*ai.connections, content));
        column->addWidget(new PlanNotesCompanyCard(*ai.connections, ai.account, content));
    }
    if (ai.consent) {
        column->addSpacing(12);
        column->addWidget(new NembitSectionLabel(QStringLiteral("AI permissions"), content));
        auto* list = new AIConsentList(*ai.consent, content);
        list->setContentsMargins(16, 0, 16, 0);
        column->addWidget(list);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    setMinimumSize(560, 520);
}

} // namespace nembit
