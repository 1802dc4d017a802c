#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Signal.h"
#include "library/ClientFolder.h"
#include "ui/main/ScreenParts.h"

#include <QColor>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QLineEdit;
class QPlainTextEdit;

namespace nembit {

class ClientFolderStore;
class NembitButton;
class NembitSearchField;
class NotesSearchIndex;
class RecordingStore;

// The colour of a client, or ink when its text is not a colour.
QColor clientColour(const std::string& colourHex);

// Creates a client or edits one: name, colour, notes and vocabulary.
class ClientFolderEditor : public Sheet {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 7> palette{"#4F46E5", "#10B981", "#06B6D4", "#F59E0B",
                                                        "#EC4899", "#8B5CF6", "#EF4444"};
    // What each colour of the palette is called, in the same order: a screen reader names a swatch so.
    static constexpr std::array<const char*, 7> colourNames{"Indigo", "Green", "Cyan", "Amber",
                                                            "Pink",   "Violet", "Red"};

    ClientFolderEditor(ClientFolderStore& store, std::optional<ClientFolder> existing,
                          std::function<void(const ClientFolder&)> onCreated, QWidget* parent);

    // Words split at commas and line feeds, trimmed, blanks dropped, repeats kept.
    static std::vector<std::string> parseVocabulary(const std::string& text);

    bool canSave() const;
    void save();
    void selectColour(const QString& hex);
    const QString& selectedHex() const { return selectedHex_; }

    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* notesField() const { return notes_; }
    QPlainTextEdit* vocabularyField() const { return vocabulary_; }
    NembitButton* saveButton() const { return save_; }
    const QList<QAbstractButton*>& swatches() const { return swatches_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    ClientFolderStore& store_;
    std::optional<ClientFolder> existing_;
    std::function<void(const ClientFolder&)> onCreated_;
    QString selectedHex_;
    QLineEdit* name_;
    QPlainTextEdit* notes_;
    QPlainTextEdit* vocabulary_;
    NembitButton* save_;
    QList<QAbstractButton*> swatches_;
};

// Files existing recordings under one client: search, tick, add.
class AddRecordingsSheet : public Sheet {
    Q_OBJECT
public:
    AddRecordingsSheet(ClientFolder folder, RecordingStore& store, ClientFolderStore& folders, QWidget* parent);
    ~AddRecordingsSheet() override;

    // The recordings offered, newest first: those not filed under this client that match the search.
    std::vector<Uuid> candidates() const;
    void setSearch(const QString& text);
    void toggle(const Uuid& id);
    const std::set<Uuid>& chosen() const { return chosen_; }
    void addChosen();

    NembitButton* addButton() const { return add_; }
    QString countText() const;
    QString emptyText() const;
    // The rows built so far, in the list's order; more are made as it scrolls.
    QList<RowHighlight*> rows() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void libraryChanged();
    void refresh();
    void refreshCount();
    // Shows the first `count` candidates, reusing the rows there are and making more when needed.
    void showRows(std::size_t count);
    void fillViewport();

    ClientFolder folder_;
    RecordingStore& store_;
    ClientFolderStore& folders_;
    std::set<Uuid> chosen_;
    QString search_;
    std::unique_ptr<NotesSearchIndex> index_;
    // The store's recordings by place, newest first.
    std::vector<std::size_t> newestFirst_;
    // The candidates offered now, and how many of them rows show.
    std::vector<Uuid> shown_;
    std::size_t built_ = 0;
    // The rows in the list's order: the first `built_` show candidates, the rest are hidden for later.
    std::vector<RowHighlight*> rows_;
    std::unordered_map<Uuid, QString> dateTexts_;
    NembitSearchField* searchField_;
    QWidget* listBox_;
    QWidget* list_;
    NembitText* empty_;
    NembitText* count_;
    NembitButton* add_;
    Connection changed_;
};

} // namespace nembit
