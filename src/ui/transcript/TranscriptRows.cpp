/*
 * Keeps a long transcript cheap to scroll by giving row widgets to the segments near the visible
 * part and only a height to the rest. New segments are matched to old ones by id, and a layout
 * pass then picks, measures and places the widgets for the visible band. heights_, measured_,
 * offsets_ and current_ run parallel to segments_, so one index means the same segment in each. A
 * height starts as an estimate and is replaced once its row is measured, which moves the rows
 * below and can change which ones are in view. Widgets that drop out wait hidden in a pool for
 * reuse.
 */
#include "ui/transcript/TranscriptRows.h"

#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace nembit {

namespace {

// Rows laid out beyond the visible edges, so a short scroll shows finished rows.
constexpr int overscan = 400;
// The time column and the space after it.
constexpr int timeColumn = 44 + 12;
// Row padding, the header line and the space under it.
constexpr int chrome = 12 + 28 + 8 + 12;
// Added to an estimate only for segments marked important, which makes them 34 pixels taller.
constexpr int tagLine = 26 + 8;

struct TextMeasure {
    double charWidth;
    int lineHeight;
};

// Worked out at the first call and then kept, since estimate runs for every segment. Font metrics
// need a running QGuiApplication, which a constant set up before main could not count on.
const TextMeasure& measure() {
    static const TextMeasure m = [] {
        const NembitTypeSpec& spec = NembitTypeSpec::reading;
        const QFontMetricsF metrics(NembitTypeModifier(spec).font());
        return TextMeasure{metrics.averageCharWidth(), int(std::ceil(spec.leading * spec.size))};
    }();
    return m;
}

// Leaves the times out, so a segment whose start or end moved still keeps its measured height.
bool sameLook(const SpeakerSegment& a, const SpeakerSegment& b) {
    return a.text == b.text && a.isImportant == b.isImportant && a.importanceTag == b.importanceTag &&
           a.speakerName == b.speakerName;
}

} // namespace

// The actions are held by reference, so the caller's object must stay alive for as long as rows
// can be made.
TranscriptRows::TranscriptRows(const TranscriptRowActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int TranscriptRows::estimate(const SpeakerSegment& segment, int width) const {
    const TextMeasure& m = measure();
    // The floor of 80 keeps the division meaningful for very narrow or zero widths; it takes
    // effect below a width of 152.
    const double textWidth = std::max(80, width - barRoom - timeColumn);
    const int lines = std::max(1, int(std::ceil(double(segment.text.size()) * m.charWidth / textWidth)));
    return chrome + lines * m.lineHeight + (segment.isImportant.value_or(false) ? tagLine : 0);
}

// Drops all measured heights as well, because text wraps differently at another width.
void TranscriptRows::reestimate(int width) {
    estimatedWidth_ = width;
    heights_.resize(segments_.size());
    measured_.assign(segments_.size(), 0);
    for (std::size_t i = 0; i < segments_.size(); ++i) heights_[i] = estimate(segments_[i], width);
    recomputeOffsets();
}

// Has to follow any change to heights_. Heights 100 and 50 give offsets 0 and 101 and a total of
// 151, as the last row has no rule under it.
void TranscriptRows::recomputeOffsets() {
    offsets_.resize(heights_.size());
    int y = 0;
    for (std::size_t i = 0; i < heights_.size(); ++i) {
        offsets_[i] = y;
        y += heights_[i] + 1; // the rule under the row
    }
    total_ = heights_.empty() ? 0 : y - 1;
}

// For the width in use the answer includes measured heights; for another width it is a pure
// estimate and changes no state.
int TranscriptRows::heightForWidth(int width) const {
    if (width == estimatedWidth_) return total_;
    int total = 0;
    for (const SpeakerSegment& segment : segments_) total += estimate(segment, width) + 1;
    return std::max(0, total - 1);
}

QSize TranscriptRows::sizeHint() const {
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

QSize TranscriptRows::minimumSizeHint() const { return {barRoom + timeColumn + 80, 0}; }

// Swaps in a new list while saving what is still valid: heights of rows that look the same, and
// widgets whose segment still exists. The old vectors are moved aside first, because the new ones
// are filled by looking up the old by id.
void TranscriptRows::present(std::vector<SpeakerSegment> segments, std::optional<Uuid> editing,
                                const QString& draft) {
    const std::optional<Uuid> previousEditing = editing_;
    std::vector<SpeakerSegment> previous = std::move(segments_);
    std::vector<int> previousHeights = std::move(heights_);
    std::vector<char> previousMeasured = std::move(measured_);
    segments_ = std::move(segments);
    editing_ = editing;
    draft_ = draft;

    std::unordered_map<Uuid, std::size_t> at;
    at.reserve(previous.size());
    for (std::size_t i = 0; i < previous.size(); ++i) at.emplace(previous[i].id, i);
    // Before the first layout there may be no real width; layoutVisible estimates again when the
    // widget's width turns out to differ.
    const int width = estimatedWidth_ > 0 ? estimatedWidth_ : (this->width() > 0 ? this->width() : 600);
    estimatedWidth_ = width;
    heights_.resize(segments_.size());
    measured_.assign(segments_.size(), 0);
    std::unordered_map<Uuid, std::size_t> now;
    now.reserve(segments_.size());
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        now.emplace(segments_[i].id, i);
        const auto old = at.find(segments_[i].id);
        // A row that looks as it did keeps its measured height.
        // A row that starts or stops being edited changes its height.
        const bool editingChanged = (previousEditing == segments_[i].id) != (editing_ == segments_[i].id);
        if (old != at.end() && old->second < previousHeights.size() && !editingChanged &&
            sameLook(previous[old->second], segments_[i])) {
            // The measured flag travels with the height, so a carried-over estimate is still
            // measured when its row comes into view.
            heights_[i] = previousHeights[old->second];
            measured_[i] = previousMeasured[old->second];
        } else {
            heights_[i] = estimate(segments_[i], width);
        }
    }
    recomputeOffsets();

    // Rows that exist follow their segment to its new place; the edited one keeps its editor.
    std::map<std::size_t, TranscriptRow*> kept;
    // Moves widgets from old indices to new ones. A widget whose segment is gone, or whose place
    // is already taken by another, goes to the pool.
    for (auto& [index, row] : live_) {
        const auto found = now.find(row->segmentId());
        if (found == now.end() || kept.count(found->second)) {
            row->hide();
            pool_.push_back(row);
        } else {
            kept.emplace(found->second, row);
        }
    }
    live_ = std::move(kept);
    current_.assign(segments_.size(), 0);
    for (std::size_t i = 0; i < segments_.size(); ++i)
        current_[i] = segments_[i].startTime <= currentTime_ && currentTime_ <= segments_[i].endTime;
    // Presenting can move the focus and so scroll; the layout that follows waits for the loop.
    laying_ = true;
    // A list apart from live_, so the loop holds even if presenting a row leads to a change of the
    // map.
    const std::vector<std::pair<std::size_t, TranscriptRow*>> present(live_.begin(), live_.end());
    for (const auto& [index, row] : present) presentRow(row, index);
    laying_ = false;
    updateGeometry();
    layoutVisible();
}

// Needs current_ to be filled for the index already, which is why present computes the marks
// before it comes here.
void TranscriptRows::presentRow(TranscriptRow* row, std::size_t index) {
    const SpeakerSegment& segment = segments_[index];
    const bool editing = editing_ && *editing_ == segment.id;
    row->present(segment, current_[index], playing_, editing, draft_);
}

// Touches only rows whose mark flips. Both ends of a segment count, so at 5.0 a segment from 0 to
// 5 and one from 5 to 10 are both marked.
void TranscriptRows::follow(double currentTime, bool playing) {
    const bool playingChanged = playing != playing_;
    currentTime_ = currentTime;
    playing_ = playing;
    QRegion dirty;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const SpeakerSegment& s = segments_[i];
        const char mark = s.startTime <= currentTime && currentTime <= s.endTime;
        if (mark == current_[i]) continue;
        current_[i] = mark;
        // Only the strip with the bar is repainted here; the row widget beside it is told through
        // setFollow.
        dirty += QRect(0, offsets_[i], barRoom, heights_[i]);
        const auto live = live_.find(i);
        if (live != live_.end()) live->second->setFollow(mark, playing);
    }
    // Rows whose mark did not flip were skipped above but still need the new playing state.
    if (playingChanged)
        for (auto& [index, row] : live_) row->setFollow(current_[index], playing);
    if (!dirty.isEmpty()) update(dirty);
}

TranscriptRow* TranscriptRows::rowFor(const Uuid& id) const {
    for (const auto& [index, row] : live_)
        if (row->segmentId() == id) return row;
    return nullptr;
}

TranscriptRow* TranscriptRows::rowAt(std::size_t index) const {
    const auto found = live_.find(index);
    return found == live_.end() ? nullptr : found->second;
}

std::vector<TranscriptRow*> TranscriptRows::liveRows() const {
    std::vector<TranscriptRow*> rows;
    for (const auto& [index, row] : live_) rows.push_back(row);
    return rows;
}

// Starts right of the bar's room, since a child widget would cover what paintEvent draws there.
QRect TranscriptRows::rowRect(std::size_t index) const {
    if (index >= offsets_.size()) return {};
    return {barRoom, offsets_[index], std::max(0, width() - barRoom), heights_[index]};
}

// In this widget's coordinates. A viewport 600 high scrolled to 1000 gives 1000 to 1599, widened
// to 600 to 1999 and then cut to the list's own height.
QRect TranscriptRows::visibleBand() const {
    QRect visible;
    if (scrollArea_) {
        QWidget* viewport = scrollArea_->viewport();
        visible = QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    } else {
        visible = visibleRegion().boundingRect();
        if (visible.isEmpty()) visible = QRect(0, 0, width(), 1000);
    }
    return visible.adjusted(0, -overscan, 0, overscan).intersected(QRect(0, 0, std::max(1, width()), total_ + 1));
}

TranscriptRow* TranscriptRows::takeRow() {
    if (!pool_.empty()) {
        TranscriptRow* row = pool_.back();
        pool_.pop_back();
        return row;
    }
    return new TranscriptRow(actions_, this);
}

// Settles in passes: choose rows for the band, measure the new ones, and if a height differed,
// shift the offsets and choose again. Geometry is set only after the last pass, so rows do not
// jump in between.
void TranscriptRows::layoutVisible() {
    if (laying_) {
        // Asked for from inside a layout (a scroll the focus caused): done once this one is over.
        if (!pendingLayout_) {
            pendingLayout_ = true;
            QMetaObject::invokeMethod(this, [this] {
                pendingLayout_ = false;
                layoutVisible();
            }, Qt::QueuedConnection);
        }
        return;
    }
    if (segments_.empty()) {
        for (auto& [index, row] : live_) {
            row->hide();
            pool_.push_back(row);
        }
        live_.clear();
        return;
    }
    laying_ = true;
    if (width() > 0 && estimatedWidth_ != width()) reestimate(width());
    const int rowWidth = std::max(1, width() - barRoom);
    std::optional<std::size_t> editingIndex;
    if (editing_)
        for (std::size_t i = 0; i < segments_.size(); ++i)
            if (segments_[i].id == *editing_) editingIndex = i;
    for (int pass = 0; pass < 4; ++pass) {
        const QRect band = visibleBand();
        std::vector<std::size_t> wanted;
        if (!band.isEmpty()) {
            // Finds the last row starting at or above the band's top. With offsets 0, 101 and 202
            // and a top of 150, the search stops at index 2 and the loop starts at 1.
            auto first = std::upper_bound(offsets_.begin(), offsets_.end(), band.top());
            std::size_t i = first == offsets_.begin() ? 0 : std::size_t(first - offsets_.begin()) - 1;
            for (; i < segments_.size() && offsets_[i] <= band.bottom(); ++i) wanted.push_back(i);
        }
        // The edited row stays alive even when scrolled away, so its editor is not handed to
        // another segment.
        if (editingIndex && std::find(wanted.begin(), wanted.end(), *editingIndex) == wanted.end())
            wanted.push_back(*editingIndex);
        std::map<std::size_t, TranscriptRow*> next;
        for (auto& [index, row] : live_) {
            if (std::find(wanted.begin(), wanted.end(), index) != wanted.end()) {
                next.emplace(index, row);
            } else {
                row->hide();
                pool_.push_back(row);
            }
        }
        live_ = std::move(next);
        bool moved = false;
        for (std::size_t index : wanted) {
            TranscriptRow*& row = live_[index];
            if (!row) {
                row = takeRow();
                presentRow(row, index);
            }
            // Each row is measured once per width and look; a result of zero or less leaves the
            // estimate standing.
            if (!measured_[index]) {
                measured_[index] = 1;
                const int h = row->heightFor(rowWidth);
                if (h > 0 && h != heights_[index]) {
                    heights_[index] = h;
                    moved = true;
                }
            }
        }
        if (!moved) break;
        recomputeOffsets();
        updateGeometry();
    }
    for (auto& [index, row] : live_) {
        row->setGeometry(rowRect(index));
        row->show();
    }
    laying_ = false;
    update();
}

// Takes the nearest scroll area that holds this widget inside its viewport. It runs on show, when
// the chain of parents exists, and does nothing while an area is already known.
void TranscriptRows::watchScrollArea() {
    if (scrollArea_) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area || !area->viewport()->isAncestorOf(this)) continue;
        scrollArea_ = area;
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutVisible(); });
        area->viewport()->installEventFilter(this);
        return;
    }
}

// The filter sees the resize before the viewport handles it, so the layout is queued until sizes
// have settled.
bool TranscriptRows::eventFilter(QObject* watched, QEvent* event) {
    if (scrollArea_ && watched == scrollArea_->viewport() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, [this] { layoutVisible(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void TranscriptRows::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchScrollArea();
    layoutVisible();
}

void TranscriptRows::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutVisible();
}

void TranscriptRows::paintEvent(QPaintEvent* event) {
    if (segments_.empty()) return;
    QPainter painter(this);
    const QRect area = event->rect();
    auto first = std::upper_bound(offsets_.begin(), offsets_.end(), area.top());
    std::size_t i = first == offsets_.begin() ? 0 : std::size_t(first - offsets_.begin()) - 1;
    const QColor rule = NembitTheme::rule();
    const QColor ink = NembitTheme::ink();
    for (; i < segments_.size() && offsets_[i] <= area.bottom(); ++i) {
        // The rule fills the one pixel that recomputeOffsets leaves between rows; for a row at 101
        // it lies at 100.
        if (i > 0) painter.fillRect(QRect(barRoom, offsets_[i] - 1, width() - barRoom, 1), rule);
        // The bar is inset by 12 at both ends, so a row of 24 pixels or less has no room for it.
        if (current_[i] && heights_[i] > 24) painter.fillRect(QRect(barRoom - 14, offsets_[i] + 12, 2, heights_[i] - 24), ink);
    }
}

} // namespace nembit
