#pragma once

#include "ui/transcript/FramedSheet.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;

namespace nembit {

class RowHighlight;
class NembitText;

// Names one speaker: the user types a name or picks one of the suggestions.
// The sheet changes nothing itself; it hands one name to `onSave` and closes.
class SpeakerNameSheet : public FramedSheet {
    Q_OBJECT
public:
    using OnSave = std::function<void(const std::string& name)>;

    SpeakerNameSheet(const QString& title, const std::string& initialName, std::vector<std::string> suggestions,
                        std::optional<std::string> note, OnSave onSave, QWidget* parent = nullptr);

    // The field opens empty for a label transcription gave ("Speaker " and a number).
    static std::string initialDraft(const std::string& initialName);

    QLineEdit* nameField() const { return field_; }
    NembitButton* saveButton() const { return confirmButton(); }
    // Null without a note.
    NembitText* noteView() const { return note_; }
    const QList<RowHighlight*>& suggestionRows() const { return rows_; }

private:
    void save();
    void assign(const std::string& suggestion);

    std::vector<std::string> suggestions_;
    OnSave onSave_;
    QLineEdit* field_;
    NembitText* note_ = nullptr;
    QList<RowHighlight*> rows_;
};

} // namespace nembit
