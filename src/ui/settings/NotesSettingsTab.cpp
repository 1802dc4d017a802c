/*
 * Builds the page once and then keeps it in step with the model it owns. User actions reach the
 * model through widget connections; the model reports back through two signals. One leads to
 * refresh(), which updates the existing widgets in place, the other to rebuildOwn(), which
 * replaces the rows of the user's own templates. The sections have to be built before either
 * function runs, because both use pointers that buildNotes() and buildOwn() fill. The pickers and
 * the switch are updated with their signals blocked, so an update does not come back to the model
 * as a user's choice.
 */
#include "ui/settings/NotesSettingsTab.h"

#include "settings/NotesSettingsModel.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitTheme.h"
#include "ui/main/ScreenParts.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsFields.h"
#include "ui/settings/SettingsNote.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/TemplateEditorSheet.h"
#include "ui/settings/TemplateRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace nembit {

namespace {

using namespace settingsFields;

QComboBox* picker(const QString& title) {
    auto* box = sizedPicker();
    // A long template name must not push the page past the window.
    box->setMaximumWidth(260);
    box->setAccessibleName(title);
    return box;
}

// Puts `names` in the picker, selecting `selected` (none: no selection), without telling anyone.
void fill(QComboBox* box, const std::vector<std::string>& names, std::optional<std::size_t> selected) {
    // Covers the clearing, the refilling and the selection below, and lifts itself on return.
    const QSignalBlocker quiet(box);
    QStringList items;
    for (const auto& name : names) items << q(name);
    QStringList present;
    for (int i = 0; i < box->count(); ++i) present << box->itemText(i);
    // refresh() runs on each change of the model, so the entries are replaced only when a name or
    // the order differs: {A, B} against {A, C} refills, {A, B} against {A, B} only moves the
    // selection.
    if (present != items) {
        box->clear();
        box->addItems(items);
    }
    // Needed even after a refill, since a combo box may select its first entry by itself when it
    // gets items; -1 is Qt's index for no selection.
    box->setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
}

} // namespace

NotesSettingsTab::NotesSettingsTab(std::unique_ptr<NotesSettingsModel> model, QWidget* parent)
    : SettingsPage(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("NotesSettingsTab"));
    add(buildNotes());
    add(buildOwn());
    // The built-in rows are made here once and later only refreshed. The flag restarts with each
    // category, so three templates pass false, true, true.
    for (const auto& [category, templates] : NotesSettingsModel::builtInGroups()) {
        auto* section = new SettingsSection(q(category));
        bool first = true;
        for (const auto& templ : templates) {
            auto* row = new TemplateRow(templ, std::nullopt, *model_, !first);
            section->add(row);
            builtInRows_.append(row);
            first = false;
        }
        add(section);
    }
    // Subscribed only now that the widgets exist. The own rows are then built before refresh(),
    // which goes through them and also gives the pickers their first entries.
    changed_ = model_->changed.connect([this] { refresh(); });
    templatesChanged_ = model_->templatesChanged.connect([this] { rebuildOwn(); });
    rebuildOwn();
    refresh();
}

// Both callbacks capture this, so they are cut off before the members they use are destroyed.
NotesSettingsTab::~NotesSettingsTab() {
    changed_.disconnect();
    templatesChanged_.disconnect();
}

QWidget* NotesSettingsTab::buildNotes() {
    auto* section = new SettingsSection(QStringLiteral("Notes"));
    language_ = picker(QStringLiteral("Language of the notes"));
    language_->setObjectName(QStringLiteral("notesLanguage"));
    default_ = picker(QStringLiteral("Default template"));
    default_->setObjectName(QStringLiteral("notesDefaultTemplate"));
    teams_ = new QCheckBox;
    teams_->setObjectName(QStringLiteral("notesSendToTeams"));
    teams_->setAccessibleName(QStringLiteral("Send notes to Teams"));
    section->add(new SettingsRow(QStringLiteral("Language of the notes"),
                                 QStringLiteral("The spelling and wording the notes are written in."), language_));
    section->add(new NembitRule(0));
    section->add(new SettingsRow(QStringLiteral("Default template"), QStringLiteral("The template a new recording starts on."),
                                 default_));
    section->add(new NembitRule(0));
    section->add(new SettingsRow(QStringLiteral("Send notes to Teams"),
                                 QStringLiteral("Sends the notes of every new recording to the channel set up under Connections."),
                                 teams_));
    // The index can be used directly because refresh() fills the picker from the same list in the
    // same order. The activated signal comes only from a user's choice, not from
    // setCurrentIndex().
    connect(language_, &QComboBox::activated, this,
            [this](int index) { model_->selectLanguage(NotesSettingsModel::languages().at(std::size_t(index))); });
    connect(default_, &QComboBox::activated, this, [this](int index) { model_->setDefault(s(default_->itemText(index))); });
    // Unlike activated, toggled also fires on setChecked(), which is why refresh() blocks this
    // box's signals.
    connect(teams_, &QCheckBox::toggled, this, [this](bool on) { model_->setSendToTeams(on); });
    return section;
}

QWidget* NotesSettingsTab::buildOwn() {
    new_ = new NembitButton(QStringLiteral("New template"), {NembitButtonStyle::Kind::quiet, true});
    new_->setObjectName(QStringLiteral("notesNewTemplate"));
    new_->setSystemImage(QStringLiteral("plus"));
    auto* section = new SettingsSection(QStringLiteral("Your templates"),
                                        QStringLiteral("A template sets the headings the notes are written under."), new_);
    // Only this inner layout is emptied by rebuildOwn(), so the section's title and its button
    // survive every rebuild.
    ownContent_ = section->content();
    connect(new_, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });
    return section;
}

void NotesSettingsTab::rebuildOwn() {
    clearLayoutLater(ownContent_);
    // These are plain pointers to the widgets being cleared away, so they are dropped at once;
    // otherwise refresh() or emptyNote() could reach a deleted widget.
    ownRows_.clear();
    empty_ = nullptr;
    const auto& own = model_->ownTemplates();
    if (own.empty()) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 12, 0, 0);
        empty_ = new SettingsNote(q(NotesSettingsModel::emptyNote), NembitTheme::inkSecondary());
        column->addWidget(empty_);
        ownContent_->addWidget(holder);
        return;
    }
    bool first = true;
    for (const auto& templ : own) {
        // An own template is passed in both its forms, where a built-in row gets nullopt for the
        // second. Only own rows have their edit and delete requests connected.
        auto* row = new TemplateRow(templ.asSummaryTemplate(), templ, *model_, !first);
        connect(row, &TemplateRow::editRequested, this, [this](const CustomSummaryTemplate& t) { openEditor(t); });
        connect(row, &TemplateRow::deleteRequested, this, [this](const CustomSummaryTemplate& t) { askDelete(t); });
        ownContent_->addWidget(row);
        ownRows_.append(row);
        first = false;
    }
}

void NotesSettingsTab::refresh() {
    fill(language_, NotesSettingsModel::languages(), model_->languageIndex());
    fill(default_, model_->templateNames(), model_->defaultIndex());
    {
        const QSignalBlocker quiet(teams_);
        teams_->setChecked(model_->sendToTeams());
    }
    for (TemplateRow* row : ownRows_) row->refresh();
    for (TemplateRow* row : builtInRows_) row->refresh();
}

TemplateEditorSheet* NotesSettingsTab::editor() const { return editor_; }

SettingsConfirmation* NotesSettingsTab::deleteConfirmation() const { return confirmation_; }

void NotesSettingsTab::openEditor(std::optional<CustomSummaryTemplate> existing) {
    // One editor at a time: an open one is closed before its pointer is replaced. As the sheet
    // deletes itself on closing, editor_ is a QPointer and becomes null by itself.
    if (editor_) editor_->close();
    auto* sheet = new TemplateEditorSheet(std::move(existing), model_->settings(),
                                          [this](const CustomSummaryTemplate& templ) { model_->saveTemplate(templ); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = sheet;
    sheet->open();
}

// The template is captured by copy, because the reference comes from a row's signal and the answer
// may arrive after that row has been rebuilt.
void NotesSettingsTab::askDelete(const CustomSummaryTemplate& templ) {
    confirmation_ = SettingsConfirmation::ask(this, q(NotesSettingsModel::deleteTitle(templ)), q(model_->deleteMessage(templ)),
                                              QStringLiteral("Delete template"),
                                              [this, templ] { model_->deleteTemplate(templ); });
}

} // namespace nembit
