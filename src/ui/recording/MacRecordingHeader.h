#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Uuid.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QStackedWidget;
class QAbstractButton;

namespace nembit {

struct AudioRecordingSession;
class MacIconButton;
class NembitButton;
class NembitText;
class RecordingStore;

// The top of the recording screen: the title renamed in place, the star and
// the date line. Rename and star save the store's current copy of the session.
class MacRecordingHeader : public QWidget {
    Q_OBJECT
public:
    MacRecordingHeader(RecordingStore& store, const Uuid& recordingId, std::function<void()> onChangeDate,
                       QWidget* parent = nullptr);

    // Shows the session as it stands now.
    void present(const AudioRecordingSession& session);

    void beginRenaming();
    void commitTitle();
    void cancelRenaming();
    void toggleStar();
    bool isEditingTitle() const { return isEditingTitle_; }

    // "42 min", "1 hr 5 min", "45 secs".
    static QString durationText(double seconds);
    // Date, time, length and source device, joined by middle dots.
    static QString dateLine(const AudioRecordingSession& session);

    QAbstractButton* titleButton() const { return titleButton_; }
    NembitText* titleView() const { return title_; }
    QLineEdit* titleField() const { return field_; }
    NembitButton* saveButton() const { return save_; }
    NembitButton* cancelButton() const { return cancel_; }
    MacIconButton* starButton() const { return star_; }
    QAbstractButton* dateButton() const { return dateButton_; }
    NembitText* dateView() const { return date_; }

private:
    void setEditing(bool editing);

    RecordingStore& store_;
    Uuid recordingId_;
    std::function<void()> onChangeDate_;
    bool isEditingTitle_ = false;

    QStackedWidget* titleRow_;
    QAbstractButton* titleButton_;
    NembitText* title_;
    MacIconButton* star_;
    QLineEdit* field_;
    NembitButton* save_;
    NembitButton* cancel_;
    QAbstractButton* dateButton_;
    NembitText* date_;
};

} // namespace nembit
