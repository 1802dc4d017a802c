/*
 * Lets the user pick a template by name from cards, their own first and the built-in ones by
 * category, and hands the name over when the footer button is clicked. A click on a card only
 * changes the selected name and the marks. A search or a change in the template store builds the
 * cards again, while changes to settings, AI connections or the account refresh just the two fact
 * rows. The selection is a name and not a card, so it outlasts each rebuild. Editing and deleting
 * go to the store, whose signal brings the cards up to date.
 */
#include "ui/transcript/DetailTemplatePicker.h"

#include "account/AccountManager.h"
#include "ai/AIConnectionsManager.h"
#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "base/Text.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "notes/LLMSummaryEngine.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitRow.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/main/ScreenParts.h"
#include "ui/transcript/CustomTemplateEditor.h"
#include "ui/transcript/SheetHeader.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Lowered through QString so that letters outside ASCII are handled too.
std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// Used for the column stretch and for placing cards, so the two cannot disagree.
constexpr int columns = 3;

// One template as a card: a tick box, the name and a two-line subtitle; a
// click marks it, choosing is the footer's.
class TemplateCard : public QAbstractButton {
public:
    // The accessible name is more than a label here: refreshMarks reads it back to learn which
    // template the card stands for.
    TemplateCard(const SummaryTemplate& templ, QWidget* parent) : QAbstractButton(parent) {
        // Without this, setChecked would do nothing and no card could be marked.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(qs(templ.name));
        setMinimumHeight(104);
        // The width of the text is ignored, so a long name wraps and does not widen its column.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        box_ = new QLabel(this);
        box_->setFixedSize(16, 16);
        column->addWidget(box_);
        column->addStretch(1);
        auto* name = new NembitText(qs(templ.name), NembitTypeSpec::label, NembitTheme::ink(), this);
        name->setWordWrap(true);
        column->addWidget(name);
        auto* subtitle = new NembitText(qs(templ.subtitle), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
        subtitle->setWordWrap(true);
        // Two lines at most.
        subtitle->setMaximumHeight(int(2 * NembitTypeSpec::footnote.leading * NembitTypeSpec::footnote.size) + 2);
        column->addWidget(subtitle);
        // Clicks on the box or the texts pass through to the card, so its whole area acts as one
        // button.
        for (QWidget* child : {static_cast<QWidget*>(box_), static_cast<QWidget*>(name), static_cast<QWidget*>(subtitle)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        setMarked(false);
    }

    // Changes the checked state, the box and the frame together; paintEvent reads the checked
    // state for the line width and colour.
    void setMarked(bool marked) {
        setChecked(marked);
        box_->setPixmap(NembitSymbol::pixmap(marked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                                             marked ? NembitTheme::ink() : NembitTheme::outline(), 16,
                                             devicePixelRatioF()));
        update();
    }

protected:
    // A pen draws half its width on each side of the path, so the frame is moved in by half a
    // line. At 1.5 points the path lies 0.75 inside the edge and the line covers 0 to 1.5, with
    // nothing cut off.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool marked = isChecked();
        const double line = marked ? 1.5 : 1.0;
        const QRectF frame = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        painter.fillPath(NembitPainting::rounded(frame, 3), NembitTheme::surface().current());
        painter.setPen(QPen(marked ? NembitTheme::ink().current() : NembitTheme::rule().current(), line));
        painter.drawPath(NembitPainting::rounded(frame, 3));
    }
    // A click marks the card; it never unmarks it.
    void nextCheckState() override {}

private:
    QLabel* box_;
};

NembitText* captionText(const QString& text) {
    auto* note = new NembitText(text, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    note->setWordWrap(true);
    return note;
}

QGridLayout* cardGrid() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // All columns get equal stretch, even empty ones, so a single card takes a third of the width
    // and not the whole row.
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    return grid;
}

} // namespace

// The subtitle uses the name before it is moved into the member, and the selection then starts
// from that member. Confirming without clicking a card therefore hands back the current name.
DetailTemplatePicker::DetailTemplatePicker(std::string currentTemplateName, bool hasTranscript,
                                                 OnChoose onChoose, Sources sources, QWidget* parent)
    : FramedSheet(QStringLiteral("Choose a template"), qs("Currently " + currentTemplateName), parent),
      currentTemplateName_(std::move(currentTemplateName)), hasTranscript_(hasTranscript),
      onChoose_(std::move(onChoose)), sources_(sources), selectedName_(currentTemplateName_) {
    setObjectName(QStringLiteral("DetailTemplatePicker"));
    setFixedSize(720, 620);
    QVBoxLayout* content = addScrollingContent(20);

    search_ = new NembitSearchField(QStringLiteral("Search templates"), QString(), this);
    content->addWidget(search_);
    connect(search_, &NembitSearchField::textChanged, this, [this](const QString& text) { setSearch(text); });

    auto* facts = new QWidget;
    auto* factRows = new QVBoxLayout(facts);
    factRows->setContentsMargins(16, 0, 16, 0);
    factRows->setSpacing(0);
    auto* languageRow = new NembitRow(QStringLiteral("Language"), std::nullopt, QStringLiteral("globe"), QString());
    auto* writerRow = new NembitRow(QStringLiteral("Written by"), std::nullopt, QStringLiteral("sparkles"), QString());
    language_ = languageRow->valueView();
    writer_ = writerRow->valueView();
    factRows->addWidget(languageRow);
    factRows->addWidget(new NembitRule(36));
    factRows->addWidget(writerRow);
    content->addWidget(new NembitCard(facts, 0, true));

    auto* yours = new QVBoxLayout;
    yours->setSpacing(8);
    auto* yoursHead = new QHBoxLayout;
    yoursHead->addWidget(new NembitSectionLabel(QStringLiteral("Your templates")), 0, Qt::AlignVCenter);
    yoursHead->addStretch(1);
    newTemplate_ = new NembitButton(QStringLiteral("New template"), {NembitButtonStyle::Kind::quiet, true});
    newTemplate_->setSystemImage(QStringLiteral("plus"));
    newTemplate_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    yoursHead->addWidget(newTemplate_);
    yours->addLayout(yoursHead);
    // An empty slot that rebuildCards fills and clears, so the heading and the button above it
    // stay in place.
    customSlot_ = new QVBoxLayout;
    customSlot_->setSpacing(0);
    yours->addLayout(customSlot_);
    content->addLayout(yours);
    // A new template takes the same path as an edited one, starting from a blank draft with its
    // own id.
    connect(newTemplate_, &QAbstractButton::clicked, this, [this] { edit(CustomTemplateEditor::blank()); });

    builtInSlot_ = new QVBoxLayout;
    builtInSlot_->setSpacing(20);
    content->addLayout(builtInSlot_);

    footerNote_ = captionText(hasTranscript_ ? QStringLiteral("Writes the notes again from the transcript. The audio is "
                                                              "not transcribed again.")
                                             : QStringLiteral("There is no transcript yet, so this only sets the "
                                                              "template the notes will use."));
    footer()->row()->addWidget(footerNote_, 1);
    addCancelButton();
    addConfirmButton(hasTranscript_ ? QStringLiteral("Write the notes again") : QStringLiteral("Use this template"));
    // The choice is handed over before the sheet closes. It is only a name, which the receiver has
    // to look up.
    connect(chooseButton(), &QAbstractButton::clicked, this, [this] {
        if (onChoose_) onChoose_(selectedName_);
        accept();
    });

    // Connected after the widgets the handlers use have been made. The AI and account sources may
    // be null and are then neither followed nor read.
    connections_.push_back(sources_.templates.changed.connect([this] { rebuildCards(); }));
    connections_.push_back(sources_.settings.changed.connect([this](std::string_view) { refreshFacts(); }));
    if (sources_.ai) connections_.push_back(sources_.ai->changed.connect([this] { refreshFacts(); }));
    if (sources_.account) connections_.push_back(sources_.account->changed.connect([this] { refreshFacts(); }));
    // The labels and slots are still empty at this point, so both are filled once by hand without
    // waiting for a signal.
    refreshFacts();
    rebuildCards();
}

// The query is trimmed and case is ignored; an empty one matches everything. It must occur whole
// within one field: " WALK " finds a template named "Site walk", but words spread over name and
// category are not put together.
bool DetailTemplatePicker::matches(const SummaryTemplate& templ, const std::string& searchText) {
    const std::string query = lowered(text::trimmed(searchText));
    if (query.empty()) return true;
    for (const std::string* field : {&templ.name, &templ.category, &templ.subtitle})
        if (lowered(*field).find(query) != std::string::npos) return true;
    return false;
}

// Sorts the matches into categories, then lists the known categories in their set order and the
// rest by name. If the order is B, A and there are matches in A, B and C, the result is B, A, C.
// Within a group the templates keep the order they came in, and a category with no match gets no
// group.
std::vector<DetailTemplatePicker::Group>
DetailTemplatePicker::groupedBuiltInTemplates(const std::vector<SummaryTemplate>& builtIn,
                                                 const std::string& searchText) {
    std::map<std::string, std::vector<SummaryTemplate>> byCategory;
    for (const SummaryTemplate& templ : builtIn)
        if (matches(templ, searchText)) byCategory[templ.category].push_back(templ);
    std::vector<Group> groups;
    for (const std::string& category : SummaryTemplate::groupOrder()) {
        const auto it = byCategory.find(category);
        if (it == byCategory.end()) continue;
        if (!it->second.empty()) groups.push_back({category, std::move(it->second)});
        // Taken out once listed, so the loop below sees only categories the set order does not
        // name.
        byCategory.erase(it);
    }
    // Any other category follows in plain name order, which the map keeps.
    for (auto& [category, items] : byCategory)
        if (!items.empty()) groups.push_back({category, std::move(items)});
    return groups;
}

// Which writer comes first is settled by TemplateResummary; the tests below only put its answer
// into words, so their order carries no preference. A result that matches none of them is
// described as the short extract made on the device.
std::string DetailTemplatePicker::writerLabel(const TemplateResummary::Connections& ai, bool offersManagedAI) {
    const auto candidates = TemplateResummary::candidates(ai, offersManagedAI);
    const std::string writer = TemplateResummary::firstWriter(candidates, offersManagedAI);
    if (writer == "claude") return "Claude, on your own key";
    if (writer == "gemini") return "Gemini, on your own key";
    if (writer == "openai") return "OpenAI, on your own key";
    if (writer == "managed") return "nembit managed AI";
    return "On this " + std::string(PlatformWording::deviceName) + " (a short extract)";
}

// Custom templates go through the same matching as the built-in ones, by way of their summary
// form.
std::vector<CustomSummaryTemplate> DetailTemplatePicker::filteredCustomTemplates() const {
    std::vector<CustomSummaryTemplate> out;
    for (const CustomSummaryTemplate& templ : sources_.templates.templates())
        if (matches(templ.asSummaryTemplate(), searchText_)) out.push_back(templ);
    return out;
}

// Serves both typing and direct calls. If setting the field's text signals back into this method,
// the inner call does the rebuild and the outer one stops at the comparison, so the cards are
// built once.
void DetailTemplatePicker::setSearch(const QString& text) {
    if (search_->text() != text) search_->setText(text);
    if (searchText_ == text.toStdString()) return;
    searchText_ = text.toStdString();
    rebuildCards();
}

QStringList DetailTemplatePicker::categoryLabels() const { return categoryLabels_; }

void DetailTemplatePicker::refreshFacts() {
    language_->setPlainText(qs(sources_.settings.summaryLanguage()));
    // Without an account there is no managed AI, and without an AI manager the connections are
    // empty; the label is still worked out from these.
    const bool managed = sources_.account && sources_.account->offersManagedAI();
    const TemplateResummary::Connections ai =
        sources_.ai ? TemplateResummary::connectionsOf(*sources_.ai) : TemplateResummary::Connections{};
    writer_->setPlainText(qs(writerLabel(ai, managed)));
}

// Makes a card and lists it for refreshMarks, but leaves placing it to the caller. Only these
// cards enter the list, which the cast in refreshMarks relies on.
QAbstractButton* DetailTemplatePicker::card(const SummaryTemplate& templ, QWidget* parent) {
    auto* c = new TemplateCard(templ, parent);
    // The name is copied because the template may be a temporary, as it is for custom cards.
    connect(c, &QAbstractButton::clicked, this, [this, name = templ.name] {
        selectedName_ = name;
        refreshMarks();
    });
    cards_.append(c);
    return c;
}

// Empties both slots and all the lists that point into them, then builds the cards from the store
// and the search text. The selected name is left alone, so a choice that the search hides stays
// chosen and is marked again when its card returns.
void DetailTemplatePicker::rebuildCards() {
    clearLayoutLater(customSlot_);
    clearLayoutLater(builtInSlot_);
    cards_.clear();
    customCards_.clear();
    categoryLabels_.clear();
    // The old note went with the slot, and it is made again only when there are no custom cards to
    // show.
    customNote_ = nullptr;

    const std::vector<CustomSummaryTemplate> custom = filteredCustomTemplates();
    if (custom.empty()) {
        // An empty store gets a hint on making a template, while a search that hides them all says
        // so.
        customNote_ = captionText(sources_.templates.templates().empty()
                                      ? QStringLiteral("Make your own: a name, and the sections the notes should have.")
                                      : QStringLiteral("None of yours match."));
        customSlot_->addWidget(customNote_);
    } else {
        auto* grid = new QWidget;
        QGridLayout* cells = cardGrid();
        grid->setLayout(cells);
        cells->setContentsMargins(0, 0, 0, 0);
        for (std::size_t i = 0; i < custom.size(); ++i) {
            // A copy for the menu handlers, which run long after this list is gone.
            const CustomSummaryTemplate templ = custom[i];
            QAbstractButton* c = card(templ.asSummaryTemplate(), grid);
            c->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(c, &QWidget::customContextMenuRequested, this, [this, templ, c](const QPoint& at) {
                // The menu belongs to the picker and not to the card, so a rebuild while it is
                // open does not delete it. It deletes itself on closing.
                auto* menu = new QMenu(this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                connect(menu->addAction(QStringLiteral("Edit\u2026")), &QAction::triggered, this,
                        [this, templ] { edit(templ); });
                menu->addSeparator();
                connect(menu->addAction(QStringLiteral("Delete\u2026")), &QAction::triggered, this,
                        [this, templ] { askDelete(templ); });
                // The point comes in the card's own coordinates and has to be turned into screen
                // ones. popup does not wait for a choice.
                menu->popup(c->mapToGlobal(at));
            });
            customCards_.append(c);
            // Fills row by row: with three columns, card 4 goes to row 4 / 3 = 1 and column 4 % 3
            // = 1, the middle of the second row.
            cells->addWidget(c, int(i) / columns, int(i) % columns);
        }
        customSlot_->addWidget(grid);
    }

    for (const Group& group : groupedBuiltInTemplates(SummaryTemplate::builtIn(), searchText_)) {
        auto* section = new QWidget;
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(new NembitSectionLabel(qs(group.category), section));
        categoryLabels_ << qs(group.category);
        QGridLayout* cells = cardGrid();
        for (std::size_t i = 0; i < group.items.size(); ++i)
            cells->addWidget(card(group.items[i], section), int(i) / columns, int(i) % columns);
        column->addLayout(cells);
        builtInSlot_->addWidget(section);
    }
    // New cards start unmarked, so the selection is put back once they all exist.
    refreshMarks();
}

void DetailTemplatePicker::refreshMarks() {
    // Marked by name, so every card of that name is marked together.
    for (QAbstractButton* c : cards_)
        static_cast<TemplateCard*>(c)->setMarked(c->accessibleName().toStdString() == selectedName_);
}

void DetailTemplatePicker::edit(const CustomSummaryTemplate& templ) {
    // The open editor is closed before the new template is noted, because its finished handler
    // clears that note.
    if (editor_) editor_->close();
    editing_ = templ;
    auto* sheet = new CustomTemplateEditor(
        templ,
        [this](const CustomSummaryTemplate& saved) {
            // Selected before saving, so that a rebuild set off by the store already marks the
            // saved name. This also makes a renamed template the choice under its new name.
            selectedName_ = saved.name;
            sources_.templates.save(saved);
            refreshMarks();
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { editing_.reset(); });
    editor_ = sheet;
    sheet->open();
}

void DetailTemplatePicker::askDelete(const CustomSummaryTemplate& templ) {
    // Closed first, so that whatever its closing sets off cannot clear the template noted on the
    // next line.
    if (deleteAlert_) deleteAlert_->close();
    deleting_ = templ;
    deleteAlert_ = NembitAlert::confirmDestructive(
        this, qs("Delete \u201C" + templ.name + "\u201D?"),
        QStringLiteral("Recordings already written with it keep their notes. It cannot be undone."),
        QStringLiteral("Delete"),
        [this, templ] {
            // A deleted template must not stay selected, so the choice falls back to the name the
            // picker opened with. This comes before the removal, as the store's signal may rebuild
            // the cards at once.
            if (selectedName_ == templ.name) selectedName_ = currentTemplateName_;
            sources_.templates.remove(templ.id);
            refreshMarks();
        },
        [this] { deleting_.reset(); });
}

DetailTemplatePicker::~DetailTemplatePicker() = default;

} // namespace nembit
