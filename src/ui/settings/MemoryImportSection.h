#pragma once

#include "base/Signal.h"
#include "settings/MemoryImportModel.h"
#include "ui/settings/SettingsSection.h"

#include <QPointer>

#include <map>
#include <memory>
#include <optional>

class QFileDialog;
class QMenu;
class QPlainTextEdit;

namespace nembit {

class NembitButton;
class NembitNotice;
class NembitRule;
class NembitStatusMark;
class NembitText;
class SettingsConfirmation;
class SettingsSheet;

// The AI memory import: a row per assistant whose menu imports a memory file,
// pastes text, shows the stored profile or removes it, and the last outcome.
class MemoryImportSection : public SettingsSection {
    Q_OBJECT
public:
    using Source = MemoryImportModel::Source;

    explicit MemoryImportSection(std::unique_ptr<MemoryImportModel> model, QWidget* parent = nullptr);
    ~MemoryImportSection() override;

    MemoryImportModel& model() const { return *model_; }
    NembitText* statusView(Source source) const { return statuses_.at(source); }
    NembitButton* menuButton(Source source) const { return buttons_.at(source); }
    // The row's menu as it is now, built afresh.
    QMenu* rowMenu(Source source);
    NembitNotice* notice() const { return notice_; }

    void beginImport(Source source);
    // The open panel's answer: a file, none when cancelled, or its error.
    void importFileResult(const std::optional<QString>& file, const std::optional<QString>& error = std::nullopt);
    void beginPaste(Source source);
    void beginView(Source source);
    void confirmRemoval(Source source);

    QFileDialog* filePanel() const;
    SettingsSheet* pasteSheet() const;
    QPlainTextEdit* pasteEditor() const;
    NembitText* pasteCounter() const;
    NembitButton* pasteSaveButton() const;
    NembitButton* pasteFromClipboardButton() const;
    SettingsSheet* viewSheet() const;
    SettingsConfirmation* confirmation() const;

private:
    void refresh();
    void refreshCounter();

    std::unique_ptr<MemoryImportModel> model_;
    std::map<Source, NembitText*> statuses_;
    std::map<Source, NembitButton*> buttons_;
    std::map<Source, QMenu*> menus_;
    std::map<Source, NembitStatusMark*> marks_;
    NembitRule* noticeRule_;
    NembitNotice* notice_;
    std::optional<Source> importing_;
    QString draft_;
    QPointer<QFileDialog> panel_;
    QPointer<SettingsSheet> pasteSheet_;
    QPointer<QPlainTextEdit> editor_;
    QPointer<NembitText> counter_;
    QPointer<NembitButton> pasteSave_;
    QPointer<NembitButton> fromClipboard_;
    QPointer<SettingsSheet> viewSheet_;
    QPointer<SettingsConfirmation> confirmation_;
    Connection changed_;
};

} // namespace nembit
