#pragma once

#include "base/Signal.h"
#include "library/SummaryTemplate.h"
#include "notes/CustomSummaryTemplate.h"
#include "notes/TemplateResummary.h"
#include "ui/transcript/CustomTemplateEditor.h"
#include "ui/transcript/FramedSheet.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace nembit {

class AccountManager;
class AIConnectionsManager;
class AppSettings;
class CustomSummaryTemplateStore;
class NembitSearchField;
class NembitText;

// Chooses a recording's template: the built-ins by category and the user's
// own, with a search; the user's own are also made, edited and deleted here.
// It only hands the chosen name back; its one stored effect is on the
// custom templates.
class DetailTemplatePicker : public FramedSheet {
    Q_OBJECT
public:
    using OnChoose = std::function<void(const std::string& templateName)>;

    struct Sources {
        CustomSummaryTemplateStore& templates;
        AppSettings& settings;
        // Null when no language model is wired in: the notes are an extract.
        AIConnectionsManager* ai = nullptr;
        // Null when no account can offer the managed AI.
        AccountManager* account = nullptr;
    };

    struct Group {
        std::string category;
        std::vector<SummaryTemplate> items;
    };

    DetailTemplatePicker(std::string currentTemplateName, bool hasTranscript, OnChoose onChoose, Sources sources,
                            QWidget* parent = nullptr);
    ~DetailTemplatePicker() override;

    // Whether a template is shown for a search: its name, else its category,
    // else its subtitle, holds the trimmed query, ignoring case.
    static bool matches(const SummaryTemplate& templ, const std::string& searchText);
    // The matching built-ins in the fixed category order, others after by name.
    static std::vector<Group> groupedBuiltInTemplates(const std::vector<SummaryTemplate>& builtIn,
                                                      const std::string& searchText);
    // Who would write the notes first: "Claude, on your own key", "nembit managed AI", ...
    static std::string writerLabel(const TemplateResummary::Connections& ai, bool offersManagedAI);

    std::vector<CustomSummaryTemplate> filteredCustomTemplates() const;
    const std::string& selectedName() const { return selectedName_; }
    void setSearch(const QString& text);

    NembitSearchField* searchField() const { return search_; }
    NembitText* languageValue() const { return language_; }
    NembitText* writerValue() const { return writer_; }
    NembitButton* newTemplateButton() const { return newTemplate_; }
    // What the "Your templates" section says instead of cards; null while it shows cards.
    NembitText* customNote() const { return customNote_; }
    NembitText* footerNote() const { return footerNote_; }
    NembitButton* chooseButton() const { return confirmButton(); }
    // The cards on screen, the user's first, each named by its template.
    const QList<QAbstractButton*>& cards() const { return cards_; }
    const QList<QAbstractButton*>& customCards() const { return customCards_; }
    // The category labels shown, in order.
    QStringList categoryLabels() const;
    CustomTemplateEditor* editor() const { return editor_; }
    QMessageBox* deleteAlert() const { return deleteAlert_; }

    // What the custom cards' context menus do.
    void edit(const CustomSummaryTemplate& templ);
    void askDelete(const CustomSummaryTemplate& templ);

private:
    void rebuildCards();
    void refreshMarks();
    void refreshFacts();
    QAbstractButton* card(const SummaryTemplate& templ, QWidget* parent);

    std::string currentTemplateName_;
    bool hasTranscript_;
    OnChoose onChoose_;
    Sources sources_;
    std::string searchText_;
    std::string selectedName_;
    std::optional<CustomSummaryTemplate> editing_;
    std::optional<CustomSummaryTemplate> deleting_;

    NembitSearchField* search_;
    NembitText* language_;
    NembitText* writer_;
    NembitButton* newTemplate_;
    QVBoxLayout* customSlot_;
    QVBoxLayout* builtInSlot_;
    NembitText* customNote_ = nullptr;
    NembitText* footerNote_;
    QList<QAbstractButton*> cards_;
    QList<QAbstractButton*> customCards_;
    QStringList categoryLabels_;
    QPointer<CustomTemplateEditor> editor_;
    QPointer<QMessageBox> deleteAlert_;
    std::vector<Connection> connections_;
};

} // namespace nembit
