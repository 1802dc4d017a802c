#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/Toast.h"
#include "outputs/RecordingExport.h"
#include "ui/recording/DetailActions.h"
#include "ui/recording/RecordingActionsMenu.h"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QMenu;

namespace nembit {

class ClientFolderStore;
class NembitButton;

// The row at the top of the recording screen: Back, the Ask, private-link
// and e-mail buttons, the Export menu (three copies and seven files) and
// the "More" menu. Every action works on the session as it is when chosen.
class RecordingToolbar : public QWidget {
    Q_OBJECT
public:
    struct Context {
        // The session shown, read afresh for each action; none once it is gone.
        std::function<std::optional<AudioRecordingSession>()> session;
        std::function<void(Toast)> showToast;
        const ClientFolderStore* folders = nullptr;
        // The save dialog; the system's when none is given.
        DetailActions::ChooseFile chooseFile;
        std::function<RecordingActionsMenu::State()> busy;
    };

    // Without `onBack` the row has no Back button.
    RecordingToolbar(Context context, std::function<void()> onBack, QWidget* parent = nullptr);

    // The Export menu's item titles, top to bottom ("Export PDF…").
    static QString exportTitle(ExportFormat format);
    static const std::vector<ExportFormat>& exportOrder();

    void copyMarkdown();
    // Asks where, then writes the file off the main thread.
    void exportRecording(ExportFormat format);
    void saveAudio();

    NembitButton* backButton() const { return back_; }
    NembitButton* askButton() const { return ask_; }
    NembitButton* linkButton() const { return link_; }
    NembitButton* emailButton() const { return email_; }
    NembitButton* exportButton() const { return export_; }
    NembitButton* moreButton() const { return more_; }
    QMenu* exportMenu() const { return exportMenu_; }
    RecordingActionsMenu* moreMenu() const { return moreMenu_; }
    // The Export menu's item with this text; none when absent.
    QAction* exportItem(const QString& text) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void askRequested();
    void shareLinkRequested();
    void emailRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Layout { none, oneRow, twoRows, symbols };
    Layout layoutFor(int width) const;
    int rowsHeight(Layout layout) const;
    void arrange(Layout layout);
    void report(Toast toast);

    Context context_;
    std::function<void()> onBack_;
    NembitButton* back_ = nullptr;
    NembitButton* ask_;
    NembitButton* link_;
    NembitButton* email_;
    NembitButton* export_;
    NembitButton* more_;
    QMenu* exportMenu_;
    RecordingActionsMenu* moreMenu_;
    QHBoxLayout* top_;
    QHBoxLayout* bottom_;
    Layout layout_ = Layout::none;
    int captionedWidth_ = 0;
    int twoRowWidth_ = 0;
    int symbolsWidth_ = 0;
};

} // namespace nembit
