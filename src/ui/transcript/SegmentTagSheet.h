#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "library/SpeakerSegment.h"

#include "ui/transcript/FramedSheet.h"

#include <functional>
#include <string>

class QLabel;
class QLineEdit;

namespace nembit {

class EditorField;
class TranscriptPlainButton;
class NembitButton;
class NembitFieldModifier;

// Corrects one segment's text and marks it important for the notes, with an
// optional tag. It writes nothing itself: Save hands the three values back.
class SegmentTagSheet : public FramedSheet {
    Q_OBJECT
public:
    // The text, the flag and the tag exactly as they stand, not trimmed.
    using OnSave = std::function<void(const std::string& text, bool isImportant, const std::string& tag)>;

    SegmentTagSheet(const SpeakerSegment& segment, OnSave onSave, QWidget* parent = nullptr);

    EditorField* textField() const { return text_; }
    TranscriptPlainButton* importanceCheck() const { return check_; }
    QLabel* checkSymbol() const { return checkSymbol_; }
    QLineEdit* tagField() const { return tag_; }
    NembitFieldModifier* tagFieldBox() const { return tagBox_; }
    NembitButton* saveButton() const { return confirmButton(); }
    bool isImportant() const { return isImportant_; }

private:
    void setImportant(bool important);
    void save();

    OnSave onSave_;
    bool isImportant_;
    EditorField* text_;
    TranscriptPlainButton* check_;
    QLabel* checkSymbol_;
    QLineEdit* tag_;
    NembitFieldModifier* tagBox_;
    NembitButton* save_;
};

} // namespace nembit
