#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Uuid.h"

#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QMenu;
class QVBoxLayout;

namespace nembit {

class EditorField;
class IconButton;
class TranscriptPlainButton;
class NembitButton;
class NembitInitialsTile;
class NembitTag;
class NembitText;
struct SpeakerSegment;

// What a row asks of the pane, for the segment it shows.
struct TranscriptRowActions {
    std::function<void(const Uuid&)> play;
    std::function<void(const Uuid&)> pause;
    std::function<void(const Uuid&)> name;
    std::function<void(const Uuid&)> toggleImportance;
    std::function<void(const Uuid&)> toggleEditing;
    std::function<void(const Uuid&)> tag;
    std::function<void(const Uuid&)> copy;
    std::function<void(const Uuid&)> save;
    std::function<void(const Uuid&)> cancel;
    std::function<void(const QString&)> draftChanged;
};

// One speaker turn of the transcript: its time, speaker, actions and text, or
// the in-place editor while it is being edited. Rows are reused for other
// segments as the list scrolls.
class TranscriptRow : public QWidget {
    Q_OBJECT
public:
    TranscriptRow(const TranscriptRowActions& actions, QWidget* parent = nullptr);

    // "mm:ss" of the start, minutes not wrapped; what cannot be a time reads 00:00.
    static QString timeLabel(double startTime);

    // Shows a segment. An editor already open on the same segment keeps what was typed in it.
    void present(const SpeakerSegment& segment, bool current, bool playing, bool editing, const QString& draft);
    // Only what follows the player: the current marks and the play button.
    void setFollow(bool current, bool playing);
    // The row's height at `width` with what it shows now, its layouts made afresh first.
    int heightFor(int width);
    const Uuid& segmentId() const { return segmentId_; }
    bool isCurrent() const { return current_; }

    // The row's context menu, made afresh; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent);

    TranscriptPlainButton* timeButton() const { return time_; }
    NembitText* timeView() const { return timeText_; }
    TranscriptPlainButton* nameButton() const { return name_; }
    NembitText* nameView() const { return nameText_; }
    NembitInitialsTile* initialsTile() const { return tile_; }
    IconButton* importanceButton() const { return importance_; }
    IconButton* editButton() const { return edit_; }
    IconButton* tagButton() const { return tagButton_; }
    IconButton* playButton() const { return play_; }
    NembitTag* tagView() const { return tag_; }
    NembitText* textView() const { return text_; }
    // The in-place editor and its buttons; none unless the row is being edited.
    EditorField* editorField() const { return editor_; }
    NembitButton* saveButton() const { return save_; }
    NembitButton* cancelButton() const { return cancel_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void openEditor(const QString& draft);
    void closeEditor();
    void refreshSaveEnabled();

    const TranscriptRowActions& actions_;
    Uuid segmentId_;
    QString label_;
    QString speaker_;
    bool important_ = false;
    bool editing_ = false;
    bool current_ = false;
    bool playing_ = false;
    TranscriptPlainButton* time_;
    NembitText* timeText_;
    TranscriptPlainButton* name_;
    NembitInitialsTile* tile_ = nullptr;
    NembitText* nameText_;
    IconButton* importance_;
    IconButton* edit_;
    IconButton* tagButton_;
    IconButton* play_;
    NembitTag* tag_;
    NembitText* text_;
    QWidget* editorBox_ = nullptr;
    EditorField* editor_ = nullptr;
    NembitButton* save_ = nullptr;
    NembitButton* cancel_ = nullptr;
    class QVBoxLayout* body_;
    class QHBoxLayout* nameRow_;
};

} // namespace nembit
