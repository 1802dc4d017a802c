/*
 * Joins a tab bar, a notice about unsaved settings and a stack of pages in one column. A click on
 * the bar comes back as an index into `kTabs`, which `selectTab` turns into the bar's selection
 * and the page to show. Pages are built on their first visit from the services at hand and then
 * kept, so returning to a tab finds the same widget; a tab whose services are absent gets a plain
 * explanatory page. The notice is worked out afresh from the services whenever one of their
 * signals fires.
 */
#include "ui/settings/SettingsView.h"

#include "app/AppSettings.h"
#include "base/SaveRetry.h"
#include "settings/AIModelsModel.h"
#include "settings/MemoryImportModel.h"
#include "settings/NotesSettingsModel.h"
#include "settings/RecordingSettingsModel.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/AISettingsTab.h"
#include "ui/settings/AccountSettingsView.h"
#include "ui/settings/NotesSettingsTab.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsTabBar.h"
#include "ui/settings/TranscriptionSettingsTab.h"

#include <QStackedWidget>
#include <iterator>
#include <QVBoxLayout>

namespace nembit {

namespace {

struct TabFacts {
    SettingsView::Tab tab;
    const char* title;
    const char* symbol;
};

// The order here is the order on the bar, and the bar's indexes are used directly on this array. A
// new row therefore adds a tab, and `build` needs a matching case to give it a page.
constexpr TabFacts kTabs[] = {
    {SettingsView::Tab::recording, "Recording", "waveform"},
    {SettingsView::Tab::summaries, "Notes", "doc.text"},
    {SettingsView::Tab::aiModels, "AI models", "sparkles"},
    {SettingsView::Tab::connections, "Connections", "point.3.connected.trianglepath.dotted"},
    {SettingsView::Tab::account, "Account", "person.crop.square"},
};

// A page this build cannot show yet.
QWidget* standIn(const char* title) {
    auto* page = new SettingsPage;
    auto* text = new NembitText(QStringLiteral("The %1 settings are not available in this build.").arg(QString::fromUtf8(title)),
                                NembitTypeSpec::callout, NembitTheme::inkSecondary());
    text->setWordWrap(true);
    page->add(text);
    return page;
}

} // namespace

const std::vector<SettingsView::Tab>& SettingsView::tabs() {
    // Built from `kTabs` on the first call and kept for the life of the program, so the returned
    // reference stays valid and the order matches the bar.
    static const std::vector<Tab> list = [] {
        std::vector<Tab> t;
        for (const auto& facts : kTabs) t.push_back(facts.tab);
        return t;
    }();
    return list;
}

SettingsView::SettingsView(SettingsServices services, QWidget* parent)
    : NembitPaper(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("SettingsView"));
    setFixedSize(width, height);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, NembitTheme::ink().current());
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::vector<SettingsTabBar::Tab> bar;
    for (const auto& facts : kTabs) bar.push_back({QString::fromUtf8(facts.title), QString::fromUtf8(facts.symbol)});
    bar_ = new SettingsTabBar(std::move(bar), this);
    bar_->setObjectName(QStringLiteral("settingsTabs"));
    column->addWidget(bar_);
    unsaved_ = new NembitNotice(QString(), NembitNotice::Tone::warn, QStringLiteral("exclamationmark.triangle"));
    unsaved_->setObjectName(QStringLiteral("settingsUnsaved"));
    unsaved_->textView()->setWordWrap(true);
    auto* unsavedRow = new QVBoxLayout;
    unsavedRow->setContentsMargins(20, 12, 20, 0);
    unsavedRow->addWidget(unsaved_);
    column->addLayout(unsavedRow);
    // Either source may be absent; the notice then depends on the other alone, or stays hidden
    // with neither.
    if (AppSettings* settings = services_.settings) {
        // The handlers ignore what the signals carry and read the current state instead, so a save
        // that succeeds clears the notice just as a failure raises it.
        settingsChanges_.push_back(settings->changed.connect([this](std::string_view) { showUnsavedChange(); }));
        settingsChanges_.push_back(settings->notSaved.connect([this](const std::string&) { showUnsavedChange(); }));
    }
    if (services_.settingsSave)
        settingsChanges_.push_back(services_.settingsSave->changed().connect([this] { showUnsavedChange(); }));
    // Signals report only later changes, so this first call picks up a problem that is already
    // there and otherwise hides the empty notice.
    showUnsavedChange();
    pages_ = new QStackedWidget(this);
    column->addWidget(pages_, 1);
    // The stack must exist before the first `selectTab` below, which adds a page to it.
    connect(bar_, &SettingsTabBar::selected, this, [this](int index) { selectTab(kTabs[index].tab); });
    // A new window opens on Recording.
    selectTab(Tab::recording);
}

// Collects up to two sentences, the save problem first and the unsaved change second, one per
// line. With none the notice is hidden and its old text left alone.
void SettingsView::showUnsavedChange() {
    QStringList lines;
    if (services_.settingsSave)
        if (const auto problem = services_.settingsSave->problem()) lines << QString::fromStdString(*problem);
    if (services_.settings)
        if (const auto& unsaved = services_.settings->lastUnsavedChange())
            lines << QString::fromStdString(unsaved->sentence);
    unsaved_->setVisible(!lines.isEmpty());
    if (!lines.isEmpty()) unsaved_->setText(lines.join(QLatin1Char('\n')));
}

void SettingsView::selectTab(Tab tab) {
    int index = -1;
    for (int i = 0; i < int(std::size(kTabs)); ++i)
        if (kTabs[i].tab == tab) index = i;
    if (index < 0) return; // no tab carries developers
    tab_ = tab;
    // This does not emit `selected`, so it cannot lead back here. After a click the bar already
    // has this index, and the call changes nothing.
    bar_->setSelection(index);
    pages_->setCurrentWidget(page(tab));
}

// Returns the kept page or builds it now, so the service factories for a tab wait until it is
// first opened. A new page joins the stack before it is returned, because QStackedWidget can only
// show a widget it already holds.
QWidget* SettingsView::page(Tab tab) {
    if (const auto found = built_.find(tab); found != built_.end()) return found->second;
    QWidget* built = build(tab);
    built_[tab] = built;
    pages_->addWidget(built);
    return built;
}

QWidget* SettingsView::build(Tab tab) {
    switch (tab) {
    case Tab::recording:
        if (services_.recording) return new TranscriptionSettingsTab(services_.recording());
        return standIn("Recording");
    case Tab::summaries:
        if (services_.notes) return new NotesSettingsTab(services_.notes());
        return standIn("Notes");
    case Tab::aiModels:
        // All four are needed: two are factories called below and two are dereferenced.
        // `aiAccount` is not part of the test and is handed on as it is. The two factory calls are
        // arguments of one constructor, so neither may rely on running first.
        if (services_.aiModels && services_.memoryImport && services_.consent && services_.aiConnections)
            return new AISettingsTab(services_.aiModels(), *services_.aiConnections, services_.aiAccount,
                                     *services_.consent, services_.memoryImport());
        return standIn("AI models");
    case Tab::connections:
        // Only `connections` decides whether the page exists. The pocket sections are an extra,
        // added when their factory is present.
        if (services_.connections) {
            auto* page = new ConnectionsSettingsView(*services_.connections, services_.calendarFolder, services_.settings);
            page->setOfflineCheck(services_.isOffline);
            if (services_.pocketSections) page->setPocketSections(services_.pocketSections());
            return page;
        }
        return standIn("Connections");
    case Tab::account:
        if (services_.account) {
            auto* view = new AccountSettingsView(*services_.account, services_.accountArchive);
            // The sync section is optional as well; without its factory the account page is shown
            // without one being set.
            if (services_.syncSection) view->setSyncSection(services_.syncSection());
            return view;
        }
        return standIn("Account");
    // `selectTab` returns before building this tab, since `kTabs` has no row for it; the case
    // keeps the switch complete.
    case Tab::developers: break;
    }
    return standIn("developer");
}

} // namespace nembit
