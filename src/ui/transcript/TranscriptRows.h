#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Uuid.h"
#include "library/SpeakerSegment.h"
#include "ui/transcript/TranscriptRow.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QAbstractScrollArea;

namespace nembit {

// The segment rows of a transcript, one below the other with a rule between
// them. Only the rows on screen (and a little around them) exist as widgets;
// the others are heights, estimated until a row has been laid out once. The
// scroll area the list sits in scrolls it.
class TranscriptRows : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptRows(const TranscriptRowActions& actions, QWidget* parent = nullptr);

    // Shows these segments; `editing` is the segment edited in place and `draft` its text.
    void present(std::vector<SpeakerSegment> segments, std::optional<Uuid> editing, const QString& draft);
    // Marks the segments that hold the player's position.
    void follow(double currentTime, bool playing);

    const std::vector<SpeakerSegment>& segments() const { return segments_; }
    // Whether each segment holds the player's position.
    const std::vector<char>& currentMarks() const { return current_; }
    // The row widget of a segment while it exists (on screen or being edited).
    TranscriptRow* rowFor(const Uuid& id) const;
    TranscriptRow* rowAt(std::size_t index) const;
    // Every row widget that exists now.
    std::vector<TranscriptRow*> liveRows() const;
    // Where a segment's row lies in this widget.
    QRect rowRect(std::size_t index) const;
    // Lays out the rows for what is now on screen.
    void layoutVisible();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The leading room the current row's bar is drawn in.
    static constexpr int barRoom = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int estimate(const SpeakerSegment& segment, int width) const;
    void reestimate(int width);
    void recomputeOffsets();
    QRect visibleBand() const;
    void watchScrollArea();
    TranscriptRow* takeRow();
    void presentRow(TranscriptRow* row, std::size_t index);

    const TranscriptRowActions& actions_;
    std::vector<SpeakerSegment> segments_;
    std::vector<int> heights_;
    std::vector<char> measured_;
    std::vector<int> offsets_;
    std::vector<char> current_;
    int total_ = 0;
    int estimatedWidth_ = -1;
    double currentTime_ = 0;
    bool playing_ = false;
    std::optional<Uuid> editing_;
    QString draft_;
    std::map<std::size_t, TranscriptRow*> live_;
    std::vector<TranscriptRow*> pool_;
    QPointer<QAbstractScrollArea> scrollArea_;
    bool laying_ = false;
    bool pendingLayout_ = false;
};

} // namespace nembit
