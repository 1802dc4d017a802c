#include "ui/settings/SettingsView.h"

#include "app/AppSettings.h"
#include "base/Executor.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "ui/kit/NembitUnderlineTabs.h"
#include "ui/settings/AccountSettingsView.h"
#include "ui/settings/ConnectionsSettingsView.h"
#include "ui/settings/OnDeviceModelSection.h"
#include "ui/settings/AIConsentList.h"
#include "ui/settings/AIModelsSection.h"
#include "ui/settings/PlanNotesCompanyCard.h"
#include "ui/kit/NembitSectionLabel.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nembit {

SettingsView::SettingsView(AccountManager* account, ConnectionsManager* connections, QWidget* parent)
    : SettingsView(account, connections, {}, {}, parent) {}

SettingsView::SettingsView(AccountManager* account, ConnectionsManager* connections,
                                 ConnectionsSettingsView::CalendarFolder folder, AIServices ai, QWidget* parent)
    : NembitPaper(parent) {
    setObjectName(QStringLiteral("SettingsView"));
    setMinimumSize(600, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    std::vector<NembitUnderlineTabs::Tab> tabs;
    auto* pages = new QStackedWidget;
    if (account) {
        tabs.emplace_back(pages->count(), QStringLiteral("Account"));
        pages->addWidget(new AccountSettingsView(*account));
    }
    if (connections) {
        tabs.emplace_back(pages->count(), QStringLiteral("Connections"));
        pages->addWidget(new ConnectionsSettingsView(*connections, std::move(folder)));
    }
    {
        auto* recording = new QWidget;
        auto* layout = new QVBoxLayout(recording);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(new OnDeviceModelSection(OnDeviceSpeechEngine::shared(), AppSettings::shared(),
                                                   Executor::background(), recording));
        layout->addStretch();
        tabs.emplace_back(pages->count(), QStringLiteral("Recording"));
        pages->addWidget(recording);
    }
    if (ai.consent || ai.connections) {
        tabs.emplace_back(pages->count(), QStringLiteral("AI"));
        pages->addWidget(aiPage(ai));
    }
    if (tabs.size() > 1) {
        auto* bar = new NembitUnderlineTabs(tabs, 0);
        bar->setObjectName(QStringLiteral("settingsTabs"));
        bar->setContentsMargins(24, 0, 24, 0);
        column->addWidget(bar);
        connect(bar, &NembitUnderlineTabs::selectionChanged, pages,
                [pages](const QVariant& value) { pages->setCurrentIndex(value.toInt()); });
    }
    column->addWidget(pages, 1);
}

QWidget* SettingsView::aiPage(const AIServices& ai) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("aiSettings"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    if (ai.connections) {
        column->addWidget(new AIModelsSection(*ai.connections, content));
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
    content->setAutoFillBackground(false); // setWidget turned it on; the window paints the paper
    return scroll;
}

} // namespace nembit
