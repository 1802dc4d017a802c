/*
 * Stacks the settings pages in one widget and puts a tab bar above them when there is more than
 * one. Each tab carries the index of its page, so a selection goes straight to the stack without a
 * lookup. The pages are built once, in the constructor, and Qt's parent chain owns them.
 */
#include "ui/settings/MacSettingsView.h"

#include "app/AppSettings.h"
#include "base/Executor.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "ui/kit/NembitUnderlineTabs.h"
#include "ui/settings/MacAccountSettingsView.h"
#include "ui/settings/MacConnectionsSettingsView.h"
#include "ui/settings/OnDeviceModelSection.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace nembit {

MacSettingsView::MacSettingsView(AccountManager* account, ConnectionsManager* connections, QWidget* parent)
    : MacSettingsView(account, connections, {}, parent) {}

MacSettingsView::MacSettingsView(AccountManager* account, ConnectionsManager* connections,
                                 MacConnectionsSettingsView::CalendarFolder folder, QWidget* parent)
    : NembitPaper(parent) {
    setObjectName(QStringLiteral("MacSettingsView"));
    setMinimumSize(600, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    std::vector<NembitUnderlineTabs::Tab> tabs;
    auto* pages = new QStackedWidget;
    if (account) {
        // count() is read before addWidget, so it is the index the new page is about to get.
        // Without an account the Connections page gets 0, with one it gets 1; adding the page
        // first would shift every tab by one.
        tabs.emplace_back(pages->count(), QStringLiteral("Account"));
        pages->addWidget(new MacAccountSettingsView(*account));
    }
    if (connections) {
        tabs.emplace_back(pages->count(), QStringLiteral("Connections"));
        pages->addWidget(new MacConnectionsSettingsView(*connections, std::move(folder)));
    }
    {
        // Needs neither pointer, so this page is there even when both are null, and the stack is
        // never empty.
        auto* recording = new QWidget;
        auto* layout = new QVBoxLayout(recording);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(new OnDeviceModelSection(OnDeviceSpeechEngine::shared(), AppSettings::shared(),
                                                   Executor::background(), recording));
        layout->addStretch();
        tabs.emplace_back(pages->count(), QStringLiteral("Recording"));
        pages->addWidget(recording);
    }
    // A lone Recording page gets no bar. Otherwise the bar starts at 0, which matches the stack
    // showing its first page.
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

} // namespace nembit
