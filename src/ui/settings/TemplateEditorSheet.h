#pragma once

#include "settings/TemplateEditorModel.h"
#include "ui/settings/SettingsSheet.h"

#include <QList>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace nembit {

class AppSettings;

// The sheet in which an own template is written or changed: its name and its
// sections, checked as they are typed. The finished template goes to
// `onSave` on Save; any other way out keeps nothing.
class TemplateEditorSheet : public SettingsSheet {
    Q_OBJECT
public:
    using OnSave = std::function<void(const CustomSummaryTemplate&)>;
    static constexpr int width = 540;

    TemplateEditorSheet(std::optional<CustomSummaryTemplate> existing, AppSettings& settings, OnSave onSave,
                        QWidget* parent = nullptr);

    const TemplateEditorModel& form() const { return form_; }
    QLineEdit* nameField() const { return name_; }
    const QList<QLineEdit*>& headingFields() const { return headings_; }
    const QList<QPlainTextEdit*>& instructionFields() const { return instructions_; }
    const QList<QToolButton*>& removeButtons() const { return removes_; }
    NembitButton* addSectionButton() const { return add_; }
    NembitButton* saveButton() const { return save_; }
    NembitButton* cancelButton() const { return cancel_; }

private:
    void rebuildSections();
    void refresh();
    void save();

    TemplateEditorModel form_;
    AppSettings& settings_;
    OnSave onSave_;
    QLineEdit* name_;
    QVBoxLayout* rows_;
    QList<QLineEdit*> headings_;
    QList<QPlainTextEdit*> instructions_;
    QList<QToolButton*> removes_;
    NembitButton* add_;
    NembitButton* save_;
    NembitButton* cancel_;
};

} // namespace nembit
