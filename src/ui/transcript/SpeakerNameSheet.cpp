/*
 * Builds a sheet that yields one speaker name, typed or picked. The constructor lays out the name
 * field, an optional note and the list of suggestions, then wires the footer. Both ways out call
 * the callback first and then accept the sheet: Save passes on the trimmed field text once it is
 * not empty, while a click on a suggestion passes that name on directly, whatever the field holds.
 */
#include "ui/transcript/SpeakerNameSheet.h"

#include "base/Text.h"
#include "library/SpeakerSegment.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitInitialsTile.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/main/ScreenParts.h"
#include "ui/transcript/SheetHeader.h"
#include "ui/kit/NembitPaper.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// One quick-assign suggestion: the initials, the name as given and "Assign".
class SuggestionRow : public RowHighlight {
public:
    SuggestionRow(const std::string& name, std::function<void()> onClick, QWidget* parent)
        : RowHighlight(parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(qs(name));
        setMinimumHeight(36);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new NembitInitialsTile(qs(speakerInitials(name)), false, 24, this));
        auto* label = new NembitText(qs(name), NembitTypeSpec::body, NembitTheme::ink(), this);
        label->setSingleLine(true);
        label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        row->addWidget(label, 1);
        auto* assign = new NembitText(QStringLiteral("Assign"), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
        assign->setSingleLine(true);
        assign->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        row->addWidget(assign);
    }

protected:
    // The click counts on release, and only with the left button inside the row, so pressing and
    // then dragging off the row assigns nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// Returns a column that already holds its heading; the caller adds the content below it and places
// the column in a layout.
QVBoxLayout* block(const QString& heading, QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(new NembitSectionLabel(heading, parent));
    return column;
}

} // namespace

SpeakerNameSheet::SpeakerNameSheet(const QString& title, const std::string& initialName,
                                         std::vector<std::string> suggestions, std::optional<std::string> note,
                                         OnSave onSave, QWidget* parent)
    : FramedSheet(title, std::nullopt, parent), suggestions_(std::move(suggestions)), onSave_(std::move(onSave)) {
    setObjectName(QStringLiteral("SpeakerNameSheet"));
    // The height depends on the member, because the `suggestions` parameter has already been moved
    // from here.
    setFixedSize(420, suggestions_.empty() ? 240 : 460);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(16);
    body()->addLayout(content);

    auto* name = block(QStringLiteral("Person's name"), this);
    field_ = new QLineEdit(qs(initialDraft(initialName)), this);
    field_->setPlaceholderText(QStringLiteral("Full name or first name"));
    field_->setAccessibleName(QStringLiteral("Person's name"));
    name->addWidget(new NembitFieldModifier(field_, this));
    if (note) {
        note_ = new NembitText(qs(*note), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
        note_->setWordWrap(true);
        name->addWidget(note_);
    }
    content->addLayout(name);

    if (!suggestions_.empty()) {
        auto* quick = block(QStringLiteral("Quick assign"), this);
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(12, 0, 12, 0);
        rows->setSpacing(0);
        for (std::size_t i = 0; i < suggestions_.size(); ++i) {
            // Rules go between rows only: three suggestions get two rules.
            if (i > 0) rows->addWidget(new NembitRule(0, list));
            // Each row's callback captures its own copy of the name, since it runs long after this
            // loop has ended.
            const std::string suggestion = suggestions_[i];
            auto* row = new SuggestionRow(suggestion, [this, suggestion] { assign(suggestion); }, list);
            rows->addWidget(row);
            rows_.append(row);
        }
        QScrollArea* scroll = paperScrollArea(list, this);
        // Rows are at least 36 high, so from the sixth on (216) the list exceeds this limit and
        // scrolls.
        scroll->setMaximumHeight(200);
        quick->addWidget(new NembitCard(scroll, 0, true, this));
        content->addLayout(quick);
    }
    body()->addStretch(1);

    footer()->row()->addStretch(1);
    addCancelButton();
    addConfirmButton(QStringLiteral("Save"));
    connect(saveButton(), &QAbstractButton::clicked, this, [this] { save(); });
    // Save is enabled only while the field holds more than white space. The direct call below sets
    // the first state, as the field got its text before the signal was connected.
    const auto refresh = [this] { saveButton()->setEnabled(!text::trimmed(field_->text().toStdString()).empty()); };
    connect(field_, &QLineEdit::textChanged, this, refresh);
    refresh();
}

// Only the prefix with its space is tested: "Speaker 2" gives an empty draft, while "Speakers" or
// "Anna" is kept.
std::string SpeakerNameSheet::initialDraft(const std::string& initialName) {
    return initialName.starts_with("Speaker ") ? std::string() : initialName;
}

void SpeakerNameSheet::save() {
    const std::string name = text::trimmed(field_->text().toStdString());
    // An empty name leaves the sheet open and the callback uncalled, even if this is reached other
    // than through the enabled button.
    if (name.empty()) return;
    if (onSave_) onSave_(name);
    accept();
}

void SpeakerNameSheet::assign(const std::string& suggestion) {
    if (onSave_) onSave_(suggestion);
    accept();
}

} // namespace nembit
