#pragma once

#include "library/SummaryTemplate.h"
#include "notes/CustomSummaryTemplate.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;

namespace nembit {

class NembitButton;
class NembitTag;
class NembitText;
class NotesSettingsModel;

// One template on the Notes tab: a button that opens its sections, the
// "Default" tag or "Set default", and for the user's own templates a menu to
// edit or delete it.
class TemplateRow : public QWidget {
    Q_OBJECT
public:
    // `own` is the user's template the row shows, none for a built-in.
    TemplateRow(SummaryTemplate shown, std::optional<CustomSummaryTemplate> own, NotesSettingsModel& model,
                bool ruleAbove, QWidget* parent = nullptr);

    // Follows the default and the expansion.
    void refresh();

    const SummaryTemplate& shown() const { return shown_; }
    QAbstractButton* expandButton() const { return expand_; }
    // None until the row is first the default.
    NembitTag* defaultTag() const { return defaultTag_; }
    NembitButton* setDefaultButton() const { return setDefault_; }
    // None on a built-in's row.
    NembitButton* optionsButton() const { return options_; }
    // The options menu's items; none on a built-in's row.
    QAction* editAction();
    QAction* deleteAction();
    QWidget* sectionsView() const { return sections_; }

Q_SIGNALS:
    void editRequested(const nembit::CustomSummaryTemplate& templ);
    void deleteRequested(const nembit::CustomSummaryTemplate& templ);

private:
    void buildSections();
    QMenu* menu();

    SummaryTemplate shown_;
    std::optional<CustomSummaryTemplate> own_;
    NotesSettingsModel& model_;
    QAbstractButton* expand_;
    QLabel* chevron_;
    NembitTag* defaultTag_ = nullptr;
    QHBoxLayout* line_ = nullptr;
    int markerSlot_ = 0;
    NembitButton* setDefault_;
    NembitButton* options_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* edit_ = nullptr;
    QAction* delete_ = nullptr;
    QWidget* sections_;
};

} // namespace nembit
