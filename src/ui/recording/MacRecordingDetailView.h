#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Signal.h"
#include "app/Toast.h"
#include "base/Uuid.h"
#include "ui/main/MacLibraryServices.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QStackedWidget;
class QTimer;

namespace nembit {

class MacDetailPlayback;
class MacPlayerBar;
class MacRecordingHeader;
class NembitToastView;
class MacSegmentedControl;
class MacTranscriptSection;
class MacDetailLine;
class NembitButton;
class NembitText;

// The recording screen: one session's header, its Notes, Transcript and
// Details tabs, and the side column. It keeps no copy of the session and
// reads the store's current one each time it redraws.
class MacRecordingDetailView : public QWidget {
    Q_OBJECT
public:
    enum class DetailTab { notes, source, insights };
    static QString title(DetailTab tab);

    // `onBack` leaves the screen; without it there is no Back button. A
    // `startAt` opens the Transcript tab.
    MacRecordingDetailView(MacLibraryServices services, const Uuid& recordingId, std::function<void()> onBack,
                           DetailTab initialTab = DetailTab::notes, std::optional<double> startAt = std::nullopt,
                           QWidget* parent = nullptr);

    // The session shown, or none once it has left the store.
    const AudioRecordingSession* recording() const;
    DetailTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(DetailTab tab);

    MacRecordingHeader* header() const { return header_; }
    MacDetailPlayback* playback() const { return playback_; }
    MacPlayerBar* playerBar() const { return playerBar_; }
    // The toast shown over the screen; none when nothing is to be said.
    const std::optional<Toast>& toast() const { return toast_; }
    void setToast(std::optional<Toast> toast);
    MacSegmentedControl* tabControl() const { return tabs_; }
    NembitButton* backButton() const { return back_; }
    QWidget* emptyState() const { return empty_; }
    NembitText* notesView() const { return notes_; }
    NembitText* transcriptView() const { return transcript_; }
    MacTranscriptSection* transcriptPane() const { return transcriptPane_; }
    const std::vector<MacDetailLine*>& facts() const { return facts_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeBody();
    void refresh();

    MacLibraryServices services_;
    Uuid recordingId_;
    std::function<void()> onBack_;
    DetailTab selectedTab_;
    std::optional<double> startAt_;
    bool loaded_ = false;

    QStackedWidget* pages_;
    QWidget* empty_;
    QWidget* body_;
    NembitButton* back_ = nullptr;
    MacRecordingHeader* header_ = nullptr;
    MacDetailPlayback* playback_;
    MacPlayerBar* playerBar_ = nullptr;
    std::optional<Toast> toast_;
    NembitToastView* toastView_ = nullptr;
    QWidget* toastSlot_ = nullptr;
    QTimer* toastTimer_ = nullptr;
    MacSegmentedControl* tabs_ = nullptr;
    QStackedWidget* tabPages_ = nullptr;
    NembitText* notes_ = nullptr;
    NembitText* transcript_ = nullptr;
    MacTranscriptSection* transcriptPane_ = nullptr;
    QWidget* factsColumn_ = nullptr;
    std::vector<MacDetailLine*> facts_;
    Connection storeChanged_;
};

} // namespace nembit
