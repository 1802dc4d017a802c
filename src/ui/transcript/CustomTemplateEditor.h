#pragma once

#include "notes/CustomSummaryTemplate.h"
#include "ui/transcript/FramedSheet.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace nembit {

// Writes a new custom template or edits one: a name and its sections, each a
// heading with guidance. It works on a private draft and hands a cleaned
// template to `onSave` only when the user saves.
class CustomTemplateEditor : public FramedSheet {
    Q_OBJECT
public:
    using OnSave = std::function<void(const CustomSummaryTemplate&)>;

    CustomTemplateEditor(CustomSummaryTemplate templ, OnSave onSave, QWidget* parent = nullptr);

    // A template with a fresh id, no name, no stamp and one empty section.
    static CustomSummaryTemplate blank();
    // A trimmed name, and at least one heading that is not blank.
    static bool canSave(const CustomSummaryTemplate& draft);
    // The name trimmed and the sections with blank headings dropped; nothing else changes.
    static CustomSummaryTemplate cleaned(CustomSummaryTemplate draft);

    const CustomSummaryTemplate& draft() const { return draft_; }
    QLineEdit* nameField() const { return name_; }
    const QList<QLineEdit*>& headingFields() const { return headings_; }
    const QList<QPlainTextEdit*>& guidanceFields() const { return guidance_; }
    const QList<NembitButton*>& removeButtons() const { return removes_; }
    NembitButton* addSectionButton() const { return addSection_; }
    NembitButton* saveButton() const { return confirmButton(); }
    QMessageBox* removeAlert() const { return removeAlert_; }

private:
    void rebuildSections();
    void refresh();
    void askRemove(const CustomSummaryTemplate::SectionSpec& section);
    void save();

    CustomSummaryTemplate draft_;
    std::optional<CustomSummaryTemplate::SectionSpec> removingSection_;
    OnSave onSave_;
    QLineEdit* name_;
    QVBoxLayout* sections_;
    QList<QLineEdit*> headings_;
    QList<QPlainTextEdit*> guidance_;
    QList<NembitButton*> removes_;
    NembitButton* addSection_;
    QPointer<QMessageBox> removeAlert_;
};

} // namespace nembit
