#pragma once

#include "app/ToastState.h"
#include "base/Signal.h"
#include "library/SpeakerDirectory.h"
#include "ui/transcript/FramedSheet.h"
#include "ui/transcript/SpeakerNameSheet.h"

#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QMenu;
class QVBoxLayout;

namespace nembit {

class Clock;
class NembitText;
class NembitToastView;
class RecordingStore;

// The speakers of the whole library, with speaking time and recordings; a
// speaker is renamed, or merged into another, in every recording at once.
class SpeakerManagementView : public FramedSheet {
    Q_OBJECT
public:
    SpeakerManagementView(RecordingStore& store, Clock& clock, QWidget* parent = nullptr);
    ~SpeakerManagementView() override;

    // The recordings changed by renaming `oldName` to `newName` everywhere, in
    // one save; none when the save failed and so nothing changed.
    std::optional<int> applyRename(const std::string& oldName, const std::string& newName);

    // The row menu of a speaker, built from the library as it now stands.
    QMenu* menuFor(const SpeakerProfile& profile, QWidget* parent);

    // The ideal size, also when the sheet is shown inside another.
    QSize sizeHint() const override { return {520, 560}; }

    const std::vector<SpeakerProfile>& shownProfiles() const { return profiles_; }
    // The rows in directory order; each row's "ellipsis" button opens its menu.
    const QList<QWidget*>& rows() const { return rows_; }
    QWidget* emptyCard() const { return empty_; }
    const std::optional<Toast>& toast() const { return toast_.current(); }
    NembitToastView* toastView() const { return toastView_; }
    SpeakerNameSheet* renameSheet() const { return renameSheet_; }
    QMessageBox* mergeAlert() const { return mergeAlert_; }

private:
    void refresh();
    void refreshToast();
    void startRename(const SpeakerProfile& profile);
    void askMerge(const SpeakerProfile& source, const SpeakerProfile& target);

    RecordingStore& store_;
    ToastState toast_;
    std::vector<SpeakerProfile> profiles_;
    QVBoxLayout* content_;
    QWidget* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QList<QWidget*> rows_;
    QWidget* toastSlot_;
    NembitToastView* toastView_ = nullptr;
    QPointer<SpeakerNameSheet> renameSheet_;
    QPointer<QMessageBox> mergeAlert_;
    std::vector<Connection> connections_;
};

} // namespace nembit
