/*
 * Declares a widget that owns its model and shows the model's state through child widgets. Its
 * pointers to those children own nothing: Qt's parent tree deletes them, and the accessors hand
 * out the same pointers. The model's signal comes in through refresh() and the user's typing
 * through userEdited().
 */
#pragma once

#include "base/Signal.h"
#include "capture/DictationTone.h"
#include "ui/capture/CaptureWidgets.h"
#include "ui/kit/NembitPaper.h"

#include <functional>
#include <map>
#include <memory>

class QPlainTextEdit;
class QVBoxLayout;

namespace nembit {

class NembitButton;
class NembitNotice;
class NembitRecordControl;
class NembitTag;
class NembitText;
class AppSettings;
class QuickDictationModel;
class TeamsWebhookDispatcher;

// The content of the "Quick dictation" window: tones, the text box, notices
// and the action bar over a QuickDictationModel.
class QuickDictationView : public NembitPaper {
    Q_OBJECT
public:
    static constexpr const char* kWindowId = "dictation";
    static constexpr const char* kWindowTitle = "Quick dictation";
    static constexpr int kWidth = 560;

    explicit QuickDictationView(std::unique_ptr<QuickDictationModel> model, QWidget* parent = nullptr);
    ~QuickDictationView() override;

    // The model of the running app: the default input, the installed speech
    // model, the library and the Teams channel of the settings.
    static std::unique_ptr<QuickDictationModel> makeModel(std::function<AppSettings&()> settings,
                                                          TeamsWebhookDispatcher* teams);

    QuickDictationModel& model() { return *model_; }
    // Throws std::out_of_range for a tone that kAllDictationTones does not list, as does
    // toneTag().
    PlainButton* toneButton(DictationTone tone) const { return tones_.at(tone).first; }
    NembitTag* toneTag(DictationTone tone) const { return tones_.at(tone).second; }
    QPlainTextEdit* editor() const { return editor_; }
    NembitText* placeholder() const { return placeholder_; }
    PlainButton* recordButton() const { return record_; }
    NembitButton* copyButton() const { return copy_; }
    NembitButton* sendButton() const { return send_; }
    NembitButton* saveButton() const { return save_; }
    // Null while there is no message, as is teamsView(). A later refresh may delete the widget, so
    // fetch it again instead of keeping it.
    NembitNotice* noticeView() const { return notice_; }
    NembitNotice* teamsView() const { return teams_; }
    QWidget* listeningView() const { return listening_; }
    QSize sizeHint() const override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void userEdited();
    NembitNotice* updateNotice(NembitNotice* old, int index, const std::optional<QString>& message, bool success,
                                bool withSymbol);

    // Declared before changed_, so it is destroyed after it and outlives the connection to its own
    // signal.
    std::unique_ptr<QuickDictationModel> model_;
    QVBoxLayout* column_;
    // The clickable button first, then the tag inside it.
    std::map<DictationTone, std::pair<PlainButton*, NembitTag*>> tones_;
    QPlainTextEdit* editor_;
    NembitText* placeholder_;
    // Null means no Teams message stands, which also decides the row of a new notice_.
    NembitNotice* teams_ = nullptr;
    NembitNotice* notice_ = nullptr;
    PlainButton* record_;
    NembitRecordControl* recordControl_;
    NembitText* recordText_;
    QWidget* listening_;
    NembitButton* copy_;
    NembitButton* send_;
    NembitButton* save_;
    // True only while refresh() writes into the editor.
    bool applying_ = false;
    Connection changed_;
};

} // namespace nembit
