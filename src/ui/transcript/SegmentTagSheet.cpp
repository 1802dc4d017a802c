/*
 * Builds a form for one transcript segment and gives the edited text, flag and tag to a callback.
 * The fields start as copies, so the segment itself is not touched. Changes of the flag go through
 * setImportant, which keeps the check, its symbol and the tag box in step with it. The Save
 * button, the Return key and the open-draft callback all arrive at save() by way of a click, so
 * disabling the button holds back all three.
 */
#include "ui/transcript/SegmentTagSheet.h"

#include "base/Text.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/OpenDrafts.h"
#include "ui/transcript/EditorField.h"
#include "ui/transcript/TranscriptPlainButton.h"
#include "ui/transcript/SheetHeader.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <tuple>

namespace nembit {

// A segment without the flag opens as not important, and one without a tag opens with an empty tag
// field.
SegmentTagSheet::SegmentTagSheet(const SpeakerSegment& segment, OnSave onSave, QWidget* parent)
    : FramedSheet(QStringLiteral("Edit and tag segment"), QString::fromStdString(segment.speakerName), parent),
      onSave_(std::move(onSave)), isImportant_(segment.isImportant.value_or(false)) {
    // 440 high unless the content needs more: with the tag field shown it does, and
    // squeezing it would lay the controls over each other.
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    setMaximumWidth(480);
    resize(480, 440);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(16);
    auto* textBlock = new QVBoxLayout;
    textBlock->setSpacing(8);
    textBlock->addWidget(new NembitSectionLabel(QStringLiteral("Transcript text"), this));
    text_ = new EditorField(QString::fromStdString(segment.text), 140, this);
    textBlock->addWidget(text_);
    content->addLayout(textBlock);

    check_ = new TranscriptPlainButton(this);
    checkSymbol_ = new QLabel(check_);
    checkSymbol_->setFixedSize(18, 18);
    check_->addContent(checkSymbol_);
    auto* checkText = new NembitText(QStringLiteral("Mark important for the notes"), NembitTypeSpec::body,
                                     NembitTheme::ink(), check_);
    checkText->setSingleLine(true);
    check_->addContent(checkText);
    // Keeps the symbol and its words at the leading edge while the whole width of the row stays
    // clickable.
    check_->row()->addStretch(1);
    check_->setCheckable(true);
    check_->setAccessibleName(QStringLiteral("Mark important for the notes"));
    // A checkable button has already flipped itself when clicked arrives; isImportant_ is flipped
    // here, and setImportant then sets the button to match it.
    connect(check_, &QAbstractButton::clicked, this, [this] { setImportant(!isImportant_); });
    content->addWidget(check_);

    tag_ = new QLineEdit(QString::fromStdString(segment.importanceTag.value_or(std::string())), this);
    tag_->setPlaceholderText(QStringLiteral("Tag, such as Photo shoot list or Pricing"));
    tagBox_ = new NembitFieldModifier(tag_, this);
    content->addWidget(tagBox_);

    auto* note = new NembitText(QStringLiteral("Important segments are always given to the AI word for word when it "
                                               "writes the notes, so lists and details come through as spoken."),
                                NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
    note->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    content->addWidget(note);
    body()->addLayout(content);
    body()->addStretch(1);

    // Goes in before the buttons, so that it pushes them to the trailing edge.
    footer()->row()->addStretch(1);
    addCancelButton();
    save_ = addConfirmButton(QStringLiteral("Save"));
    connect(save_, &QAbstractButton::clicked, this, &SegmentTagSheet::save);
    const auto refreshSave = [this] { save_->setEnabled(!text::trimmed(text_->text().toStdString()).empty()); };
    connect(text_, &EditorField::textChanged, this, refreshSave);
    // The text was set before the connection was made, so the first state of the button has to be
    // worked out by hand.
    refreshSave();
    // The value does not change here; the call draws the symbol and shows or hides the tag box for
    // the first time.
    setImportant(isImportant_);
    // As the sheet opened: a quit saves what changed since, as Save would.
    const std::tuple opened{text_->text(), isImportant_, tag_->text()};
    // The values are compared, not the edits: ticking the box and unticking it again leaves them
    // equal, and nothing is saved. With blank text the button is disabled and click() does
    // nothing.
    OpenDrafts::add(this, [this, opened] {
        if (std::tuple{text_->text(), isImportant_, tag_->text()} != opened) save_->click();
    });
}

void SegmentTagSheet::setImportant(bool important) {
    isImportant_ = important;
    // This emits toggled but not clicked, so it does not lead back into the handler that called
    // it.
    check_->setChecked(important);
    checkSymbol_->setPixmap(NembitSymbol::pixmap(important ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                                                 important ? NembitTheme::ink() : NembitTheme::outline(), 18,
                                                 devicePixelRatioF()));
    // The tag keeps its text while hidden, and goes with the save all the same.
    tagBox_->setVisible(important);
}

void SegmentTagSheet::save() {
    // The trimmed copy serves only this test, the same one that enables the button.
    if (text::trimmed(text_->text().toStdString()).empty()) return;
    // The callback and the values are copied out first, so the call does not depend on the sheet's
    // members.
    const OnSave onSave = onSave_;
    const std::string text = text_->text().toStdString();
    const std::string tag = tag_->text().toStdString();
    const bool important = isImportant_;
    if (onSave) onSave(text, important, tag);
    // Runs after the callback has returned, so the callback must not delete the sheet.
    accept();
}

} // namespace nembit
