/*
 * Assembles the AI settings page from three sections, added from top to bottom: the user's own
 * keys, the consent list and the memory import. The two models are moved into the sections that
 * use them, while the connections manager, the account and the consent stay with the caller and
 * must outlive the page. No state is kept in step here.
 */
#include "ui/settings/AISettingsTab.h"

#include "settings/AIModelsModel.h"
#include "settings/MemoryImportModel.h"
#include "ui/settings/AIConsentList.h"
#include "ui/settings/AIModelsSection.h"
#include "ui/settings/MemoryImportSection.h"
#include "ui/settings/SettingsSection.h"

#include <QVBoxLayout>

namespace nembit {

AISettingsTab::AISettingsTab(std::unique_ptr<AIModelsModel> models, AIConnectionsManager& ai, AIServiceAccount* account,
                             AIConsent& consent, std::unique_ptr<MemoryImportModel> memory, QWidget* parent)
    : SettingsPage(parent) {
    setObjectName(QStringLiteral("AISettingsTab"));
    models_ = new AIModelsSection(std::move(models), ai, account);
    add(models_);
    permissions_ = new SettingsSection(QStringLiteral("AI permissions"), QString::fromUtf8(permissionsFooter));
    list_ = new AIConsentList(consent);
    // The list has no margins of its own, so this wrapper insets it by 16 pixels on both sides.
    auto* margin = new QWidget;
    auto* inset = new QVBoxLayout(margin);
    inset->setContentsMargins(16, 0, 16, 0);
    inset->addWidget(list_);
    permissions_->add(margin);
    add(permissions_);
    memory_ = new MemoryImportSection(std::move(memory));
    add(memory_);
}

} // namespace nembit
