#pragma once

#include "base/Signal.h"
#include "notes/CustomSummaryTemplate.h"
#include "ui/settings/SettingsPage.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QVBoxLayout;

namespace nembit {

class NembitButton;
class NotesSettingsModel;
class SettingsConfirmation;
class SettingsNote;
class TemplateEditorSheet;
class TemplateRow;

// The Notes tab: the language of the notes, the template a new recording
// starts on, the Teams delivery switch, the user's own templates with their
// editor, and every built-in template by category.
class NotesSettingsTab : public SettingsPage {
    Q_OBJECT
public:
    explicit NotesSettingsTab(std::unique_ptr<NotesSettingsModel> model, QWidget* parent = nullptr);
    ~NotesSettingsTab() override;

    QComboBox* languagePicker() const { return language_; }
    QComboBox* defaultPicker() const { return default_; }
    QCheckBox* teamsSwitch() const { return teams_; }
    NembitButton* newTemplateButton() const { return new_; }
    // None while there are own templates.
    SettingsNote* emptyNote() const { return empty_; }
    const QList<TemplateRow*>& ownRows() const { return ownRows_; }
    const QList<TemplateRow*>& builtInRows() const { return builtInRows_; }
    TemplateEditorSheet* editor() const;
    SettingsConfirmation* deleteConfirmation() const;

    void openEditor(std::optional<CustomSummaryTemplate> existing);
    void askDelete(const CustomSummaryTemplate& templ);

private:
    QWidget* buildNotes();
    QWidget* buildOwn();
    void rebuildOwn();
    void refresh();

    std::unique_ptr<NotesSettingsModel> model_;
    Connection changed_;
    Connection templatesChanged_;
    QComboBox* language_ = nullptr;
    QComboBox* default_ = nullptr;
    QCheckBox* teams_ = nullptr;
    NembitButton* new_ = nullptr;
    QVBoxLayout* ownContent_ = nullptr;
    SettingsNote* empty_ = nullptr;
    QList<TemplateRow*> ownRows_;
    QList<TemplateRow*> builtInRows_;
    QPointer<TemplateEditorSheet> editor_;
    QPointer<SettingsConfirmation> confirmation_;
};

} // namespace nembit
