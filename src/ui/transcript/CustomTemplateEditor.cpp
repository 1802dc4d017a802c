/*
 * Edits a private copy of a template, one row of fields for each section. Text changes go straight
 * into the draft, and refresh then settles which buttons are enabled; adding or removing a section
 * changes the draft first and builds all the rows again from it. Rows find their section by id,
 * never by position. Saving passes a cleaned copy to the callback and closes the sheet, while
 * cancelling leaves the caller's template as it was.
 */
#include "ui/transcript/CustomTemplateEditor.h"

#include "base/Text.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitGrowingField.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/kit/OpenDrafts.h"
#include "ui/main/ScreenParts.h"
#include "ui/transcript/SheetHeader.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

bool isBlank(const std::string& text) { return text::trimmed(text).empty(); }

// The random id is what ties a row to its section, so two empty sections can still be told apart.
CustomSummaryTemplate::SectionSpec emptySection() { return {Uuid::random(), std::string(), std::string()}; }

} // namespace

// The title is chosen from the parameter before it is moved into the draft, which works because
// the base class is initialised first.
CustomTemplateEditor::CustomTemplateEditor(CustomSummaryTemplate templ, OnSave onSave, QWidget* parent)
    : FramedSheet(templ.name.empty() ? QStringLiteral("New template") : QStringLiteral("Edit template"),
                     std::nullopt, parent),
      draft_(std::move(templ)), onSave_(std::move(onSave)) {
    setObjectName(QStringLiteral("CustomTemplateEditor"));
    setFixedSize(520, 480);
    QVBoxLayout* content = addScrollingContent(16);

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(8);
    nameBlock->addWidget(new NembitSectionLabel(QStringLiteral("Name"), this));
    name_ = new QLineEdit(qs(draft_.name), this);
    name_->setPlaceholderText(QStringLiteral("Site walk"));
    name_->setAccessibleName(QStringLiteral("Name"));
    nameBlock->addWidget(new NembitFieldModifier(name_, this));
    content->addLayout(nameBlock);
    // Connected after the field got its first text, so only later changes arrive here.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.name = text.toStdString();
        // Tested as typed: the first character turns a new template into one being edited.
        header()->setTitle(draft_.name.empty() ? QStringLiteral("New template") : QStringLiteral("Edit template"));
        refresh();
    });

    auto* sectionsBlock = new QVBoxLayout;
    sectionsBlock->setSpacing(8);
    sectionsBlock->addWidget(new NembitSectionLabel(QStringLiteral("Sections"), this));
    sections_ = new QVBoxLayout;
    sections_->setSpacing(8);
    sectionsBlock->addLayout(sections_);
    addSection_ = new NembitButton(QStringLiteral("Add section"), {NembitButtonStyle::Kind::quiet, true}, this);
    addSection_->setSystemImage(QStringLiteral("plus"));
    addSection_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    sectionsBlock->addWidget(addSection_);
    content->addLayout(sectionsBlock);
    connect(addSection_, &QAbstractButton::clicked, this, [this] {
        // The section goes into the draft first and the rows are built from it, so the new one is
        // last in the list and its heading can take the focus.
        draft_.sections.push_back(emptySection());
        rebuildSections();
        headings_.last()->setFocus();
    });

    footer()->row()->addStretch(1);
    addCancelButton();
    addConfirmButton(QStringLiteral("Save"));
    connect(saveButton(), &QAbstractButton::clicked, this, [this] { save(); });
    // Must follow addConfirmButton, because the refresh at its end uses the save button.
    rebuildSections();
    // Keeps a copy of the draft as it was opened and saves only if something differs. It goes
    // through the button because a click on a disabled button does nothing, so a draft that cannot
    // be saved is not passed on here either.
    OpenDrafts::add(this, [this, opened = draft_] {
        if (draft_ != opened) saveButton()->click();
    });
}

CustomSummaryTemplate CustomTemplateEditor::blank() {
    CustomSummaryTemplate templ;
    templ.id = Uuid::random();
    templ.sections.push_back(emptySection());
    return templ;
}

// Blank means empty after trimming. The name "Site walk" with the headings "" and "Defects" can be
// saved; the name "  " cannot, nor can a template whose headings are all blank, however much
// guidance it has.
bool CustomTemplateEditor::canSave(const CustomSummaryTemplate& draft) {
    return !isBlank(draft.name) && std::any_of(draft.sections.begin(), draft.sections.end(),
                                               [](const auto& section) { return !isBlank(section.heading); });
}

CustomSummaryTemplate CustomTemplateEditor::cleaned(CustomSummaryTemplate draft) {
    draft.name = text::trimmed(draft.name);
    // Guidance under a blank heading goes with its section. After canSave has passed, at least one
    // section is left.
    std::erase_if(draft.sections, [](const auto& section) { return isBlank(section.heading); });
    return draft;
}

// Makes the rows anew from the draft. The three lists are cleared along with the layout, so that
// refresh does not reach buttons of rows that were taken away, and are filled again in the order
// of the sections.
void CustomTemplateEditor::rebuildSections() {
    clearLayoutLater(sections_);
    headings_.clear();
    guidance_.clear();
    removes_.clear();
    for (const CustomSummaryTemplate::SectionSpec& section : draft_.sections) {
        // Copied, because the handlers below outlive the loop's reference, and adding or erasing a
        // section can move the others in memory.
        const Uuid id = section.id;
        auto* row = new QWidget;
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 8);
        column->setSpacing(8);

        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* heading = new QLineEdit(qs(section.heading), row);
        heading->setPlaceholderText(QStringLiteral("Heading, such as Defects found"));
        heading->setAccessibleName(QStringLiteral("Heading"));
        line->addWidget(new NembitFieldModifier(heading, row), 1);
        auto* remove = new NembitButton(QString(), {NembitButtonStyle::Kind::quiet, true}, row);
        remove->setSystemImage(QStringLiteral("minus"));
        remove->setAccessibleName(QStringLiteral("Remove this section"));
        remove->setToolTip(remove->accessibleName());
        remove->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(remove, 0, Qt::AlignVCenter);
        column->addLayout(line);

        auto* guidance = new NembitGrowingField(3, row);
        guidance->setPlaceholderText(
            QStringLiteral("What goes under it, such as each defect, where it is and who will fix it"));
        guidance->setAccessibleName(QStringLiteral("Guidance"));
        guidance->setPlainText(qs(section.instruction));
        auto* box = new NembitFieldModifier(guidance, row);
        NembitTypeModifier(NembitTypeSpec::callout).apply(guidance);
        box->layout()->setContentsMargins(12, 8, 12, 8);
        guidance->fit();
        column->addWidget(box);
        sections_->addWidget(row);

        headings_.append(heading);
        guidance_.append(guidance);
        removes_.append(remove);
        // Looks the section up at each use. A field whose section has been erased finds nothing,
        // and its change is ignored.
        const auto find = [this, id] {
            return std::find_if(draft_.sections.begin(), draft_.sections.end(), [&](const auto& s) { return s.id == id; });
        };
        connect(heading, &QLineEdit::textChanged, this, [this, find](const QString& text) {
            if (const auto it = find(); it != draft_.sections.end()) it->heading = text.toStdString();
            refresh();
        });
        // No refresh here: whether the draft can be saved depends on the name and the headings,
        // not on the guidance.
        connect(guidance, &QPlainTextEdit::textChanged, this, [find, guidance, this] {
            if (const auto it = find(); it != draft_.sections.end()) it->instruction = guidance->toPlainText().toStdString();
        });
        connect(remove, &QAbstractButton::clicked, this, [this, find] {
            if (const auto it = find(); it != draft_.sections.end()) askRemove(*it);
        });
    }
    refresh();
}

void CustomTemplateEditor::refresh() {
    // The draft never loses its last section while the sheet is open.
    for (NembitButton* remove : removes_) remove->setEnabled(draft_.sections.size() > 1);
    // Same test as in save, so the button shows beforehand whether a click would go through.
    saveButton()->setEnabled(canSave(draft_));
}

// The section is copied at once and the callback keeps only its id, so the reference into the
// draft need not stay valid while the question is open.
void CustomTemplateEditor::askRemove(const CustomSummaryTemplate::SectionSpec& section) {
    removingSection_ = section;
    const std::string heading = section.heading.empty() ? "Untitled" : section.heading;
    removeAlert_ = NembitAlert::confirmDestructive(
        this, QStringLiteral("Remove this section?"),
        qs("\u201C" + heading + "\u201D comes out of this template when you save it."), QStringLiteral("Remove"),
        [this, id = section.id] {
            // Erased from the draft only. The caller's template keeps the section until the user
            // saves.
            std::erase_if(draft_.sections, [&](const auto& s) { return s.id == id; });
            rebuildSections();
        },
        [this] { removingSection_.reset(); });
}

// The test is repeated here so that the callback cannot receive an unfinished template, whatever
// led to this call. It gets a cleaned copy, and the sheet closes after it returns.
void CustomTemplateEditor::save() {
    if (!canSave(draft_)) return;
    if (onSave_) onSave_(cleaned(draft_));
    accept();
}

} // namespace nembit
