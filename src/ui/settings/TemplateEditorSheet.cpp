/*
 * Edits a summary template through form_, which holds the state while the widgets only show it.
 * Typing writes into the form and leaves the rows standing; adding or removing a section changes
 * the form first and then builds all rows anew from it. The form also judges itself: refresh()
 * shows its problem and holds Save back while there is one. Save asks the form for a finished
 * template, hands it to the callback and then closes the sheet.
 */
#include "ui/settings/TemplateEditorSheet.h"

#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitGrowingField.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/OpenDrafts.h"
#include "ui/main/ScreenParts.h"
#include "ui/settings/SettingsFields.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace nembit {

using namespace settingsFields;

// The title tests `existing` before it is moved into the form: the base class is initialised ahead
// of the members.
TemplateEditorSheet::TemplateEditorSheet(std::optional<CustomSummaryTemplate> existing, AppSettings& settings,
                                         OnSave onSave, QWidget* parent)
    : SettingsSheet(existing ? QStringLiteral("Edit template") : QStringLiteral("New template"),
                    QStringLiteral("Every template writes a summary, decisions and to-dos. Sections add headings of "
                                   "your own, each with what belongs under it."),
                    width, parent),
      form_(std::move(existing)), settings_(settings), onSave_(std::move(onSave)) {
    setObjectName(QStringLiteral("TemplateEditorSheet"));
    auto* nameBlock = new QWidget;
    auto* nameColumn = new QVBoxLayout(nameBlock);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(8);
    nameColumn->addWidget(new NembitSectionLabel(QStringLiteral("Name")));
    name_ = field(QStringLiteral("templateName"), QStringLiteral("e.g. Site inspection"));
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setText(q(form_.name()));
    nameColumn->addWidget(new NembitFieldModifier(name_));
    add(nameBlock);

    auto* sectionsBlock = new QWidget;
    auto* sectionsColumn = new QVBoxLayout(sectionsBlock);
    sectionsColumn->setContentsMargins(0, 0, 0, 0);
    sectionsColumn->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(new NembitSectionLabel(QStringLiteral("Sections")));
    header->addStretch(1);
    add_ = new NembitButton(QStringLiteral("Add section"), {NembitButtonStyle::Kind::quiet, true});
    add_->setObjectName(QStringLiteral("templateAddSection"));
    add_->setSystemImage(QStringLiteral("plus"));
    header->addWidget(add_);
    sectionsColumn->addLayout(header);
    auto* scroll = new QScrollArea;
    // The list scrolls within a fixed height, so added sections do not make the sheet taller. The
    // scroll bar is always on, so the rows keep their width when the list outgrows the area.
    scroll->setFixedHeight(240);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    // The rows have a layout of their own inside the list's column. Clearing it leaves the stretch
    // after it in place, which holds a short list at the top.
    rows_ = new QVBoxLayout;
    rows_->setSpacing(12);
    listColumn->addLayout(rows_);
    listColumn->addStretch(1);
    scroll->setWidget(list);
    sectionsColumn->addWidget(scroll);
    add(sectionsBlock);

    const auto buttons = addButtonLine(QStringLiteral("Save"));
    cancel_ = buttons.cancel;
    save_ = buttons.confirm;
    save_->setObjectName(QStringLiteral("templateSave"));

    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.setName(s(text));
        refresh();
    });
    connect(add_, &QAbstractButton::clicked, this, [this, scroll] {
        form_.addSection();
        rebuildSections();
        // The rebuild has replaced every field, so the focus can only be set after it, on the last
        // heading of the new list.
        headings_.back()->setFocus();
        QTimer::singleShot(0, scroll, [scroll] { scroll->ensureWidgetVisible(scroll->widget(), 0, 0); });
    });
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
    // This also runs refresh(), which touches save_, so it must come after the button line is
    // made.
    rebuildSections();
    name_->setFocus();
    // The callback keeps the name and sections as they were on opening and compares them with the
    // form when it is called. An edit that was typed and undone counts as no change. Clicking the
    // button instead of calling save() respects its state: a disabled button ignores click(), so a
    // form with a problem is not saved.
    OpenDrafts::add(this, [this, name = form_.name(), sections = form_.sections()] {
        if (form_.name() != name || form_.sections() != sections) save_->click();
    });
}

// A remove button calls this from its own click, so the row it sits in has to outlive that
// handler. The three lists are emptied with the layout, as their pointers would otherwise refer to
// rows on their way out.
void TemplateEditorSheet::rebuildSections() {
    clearLayoutLater(rows_);
    headings_.clear();
    instructions_.clear();
    removes_.clear();
    for (const auto& section : form_.sections()) {
        // The handlers below keep a copy of the id. The loop's reference into the form's sections
        // must not be held, since adding or removing a section can invalidate it.
        const Uuid id = section.id;
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* fields = new QVBoxLayout;
        fields->setSpacing(4);
        auto* heading = field(QStringLiteral("templateHeading"), QStringLiteral("Heading"));
        heading->setAccessibleName(QStringLiteral("Heading"));
        heading->setText(q(section.heading));
        fields->addWidget(new NembitFieldModifier(heading));
        auto* instruction = new NembitGrowingField(3);
        instruction->setObjectName(QStringLiteral("templateInstruction"));
        instruction->setAccessibleName(QStringLiteral("What goes here"));
        instruction->setPlaceholderText(QStringLiteral("What belongs under it, for the AI"));
        instruction->setTabChangesFocus(true);
        instruction->setPlainText(q(section.instruction));
        fields->addWidget(new NembitFieldModifier(instruction));
        line->addLayout(fields, 1);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("templateRemoveSection"));
        remove->setAutoRaise(true);
        remove->setFixedSize(28, 28);
        remove->setIcon(NembitSymbol::icon(QStringLiteral("minus"), NembitTheme::inkSecondary().current()));
        remove->setAccessibleName(QStringLiteral("Remove this section"));
        remove->setToolTip(QStringLiteral("Remove this section (nothing is saved until Save)"));
        line->addWidget(remove, 0, Qt::AlignTop);
        rows_->addWidget(row);
        headings_.append(heading);
        instructions_.append(instruction);
        removes_.append(remove);

        // Connected after the text is set, so filling a row does not write back into the form.
        connect(heading, &QLineEdit::textChanged, this, [this, id](const QString& text) {
            form_.setHeading(id, s(text));
            refresh();
        });
        // Typing here does not run refresh(). The problem line and Save are looked at again when
        // the name, a heading or the number of sections changes.
        connect(instruction, &QPlainTextEdit::textChanged, this,
                [this, id, instruction] { form_.setInstruction(id, s(instruction->toPlainText())); });
        connect(remove, &QAbstractButton::clicked, this, [this, id] {
            form_.removeSection(id);
            rebuildSections();
        });
    }
    refresh();
}

// One answer from the form sets both the message and Save, so the two cannot disagree. The remove
// buttons share a single answer too and are enabled or disabled together.
void TemplateEditorSheet::refresh() {
    const auto problem = form_.problem();
    showProblem(problem ? std::optional<QString>(q(*problem)) : std::nullopt);
    save_->setEnabled(!problem);
    for (QToolButton* remove : removes_) remove->setEnabled(form_.canRemoveSections());
}

void TemplateEditorSheet::save() {
    const auto finished = form_.save(settings_);
    // Without a finished template the sheet stays open and the callback is not run.
    if (!finished) return;
    // The callback may be empty, and calling an empty std::function throws.
    if (onSave_) onSave_(*finished);
    accept();
}

} // namespace nembit
