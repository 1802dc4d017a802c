/*
 * Shows words as rows of equal height, each with a trash mark that emits removeRequested; the list
 * itself changes only through setWords. Row geometry, hit tests, painting and key movement are all
 * computed from the row number times kItemHeight, in place of QListView's own layout. The widget
 * asks for the height of all its rows and leaves scrolling to the QScrollArea around it. setWords
 * passes a shared list to the model, which signals only the stretch that differs. A factory
 * installed once gives assistive tools an object for the list, for its rows and for their trash
 * buttons.
 */
#include "ui/settings/WordListView.h"

#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitPlainText.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QAbstractListModel>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QCoreApplication>
#include <QScrollArea>
#include <QStyleOptionToolButton>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace nembit {

namespace {

constexpr int kPadding = 16;
constexpr int kSpacing = 8;
constexpr int kIconSize = 16;
// A rule above each row.
constexpr int kItemHeight = 1 + WordListView::rowHeight;

// The item less its top pixel, which belongs to the rule.
QRect rowPart(const QRect& item) { return {item.left(), item.top() + 1, item.width(), WordListView::rowHeight}; }

QRect trashIn(const QRect& item, Qt::LayoutDirection direction) {
    const QRect row = rowPart(item);
    // QRect::right() is left + width - 1, so the + 1 gives the true edge. In a row at 0 that is
    // 400 wide, 399 + 1 - 16 makes the mark end at 384.
    const QRect trash(row.right() + 1 - kPadding - WordListView::trashSize,
                      row.top() + (WordListView::rowHeight - WordListView::trashSize) / 2, WordListView::trashSize,
                      WordListView::trashSize);
    // The rectangle is worked out for left-to-right text, then mirrored inside the row when the
    // direction is right-to-left. Painting and hit testing both come through here, so they agree.
    return QStyle::visualRect(direction, row, trash);
}

QRect wordIn(const QRect& item, Qt::LayoutDirection direction) {
    const QRect row = rowPart(item);
    const int right = row.right() + 1 - kPadding - WordListView::trashSize - kSpacing;
    // In a row too narrow for the mark and the padding the difference turns negative; the word
    // then gets width 0.
    const QRect word(row.left() + kPadding, row.top(), std::max(0, right - row.left() - kPadding), row.height());
    return QStyle::visualRect(direction, row, word);
}

QIcon trashIcon() { return NembitSymbol::icon(QStringLiteral("trash"), NembitTheme::warn(), kIconSize); }

} // namespace

// A flat model over a shared, constant list. Outside setWords the gap is zero and row n is simply
// word n; the gap is in use only between a removal and the insertion that follows it.
class WordListView::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        // A word has no children, so a valid parent yields 0. The subtraction cannot wrap, because
        // the gap is a part of the same list.
        return parent.isValid() ? 0 : static_cast<int>(words_->size() - gapSize_);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const QString word = QString::fromStdString(this->word(std::size_t(index.row())));
        return role == Qt::DisplayRole ? QVariant(word) : QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }

    const std::vector<std::string>& words() const { return *words_; }
    // With five words, gapAt_ 1 and gapSize_ 2, row 0 reads entry 0 and row 1 reads entry 3. The
    // row is not checked here; callers do that.
    const std::string& word(std::size_t row) const { return (*words_)[row < gapAt_ ? row : row + gapSize_]; }

    // Keeps the rows that the old and new lists share at both ends, and
    // replaces only what lies between; neither list is copied.
    void setWords(std::shared_ptr<const std::vector<std::string>> next) {
        // Compares pointers, not contents. An equal list in another object goes through the steps
        // below and replaces words_ without signalling a row. The list must not be null, as it is
        // dereferenced next.
        if (next == words_) return;
        // This reference may dangle once words_ is replaced below, so after that point only the
        // saved sizes are used.
        const std::vector<std::string>& old = *words_;
        const std::vector<std::string>& words = *next;
        const std::size_t oldSize = old.size();
        const std::size_t newSize = words.size();
        std::size_t head = 0;
        while (head < oldSize && head < newSize && old[head] == words[head]) ++head;
        // The tail may use only what the head left over, or a repeated word would count twice.
        // From [a, a] to [a], the head is 1 and the tail stays 0, so row 1 is removed; without the
        // limit both would be 1 and no removal would be signalled.
        std::size_t tail = 0;
        while (tail < oldSize - head && tail < newSize - head && old[oldSize - 1 - tail] == words[newSize - 1 - tail])
            ++tail;
        // From [a, b, c, d] to [a, x, d], head and tail are both 1: rows 1 to 2 are removed, then
        // row 1 is inserted.
        if (oldSize - tail > head) {
            // Between the removal and the insertion, the old list is read past the rows taken out.
            beginRemoveRows({}, int(head), int(oldSize - tail - 1));
            // Set between the begin and end calls, so that rowCount() has already dropped when
            // views hear that the rows are gone. In the example above it goes from 4 to 2, and row
            // 1 reads d.
            gapAt_ = head;
            gapSize_ = oldSize - tail - head;
            endRemoveRows();
        }
        // Row ranges are inclusive, hence the - 1. An empty range must not be signalled, which is
        // why each begin and end pair has a condition.
        if (newSize - tail > head) beginInsertRows({}, int(head), int(newSize - tail - 1));
        // The new list and the cleared gap must take effect together, before endInsertRows(): the
        // old gap applied to the new list would give wrong rows and a wrong count.
        words_ = std::move(next);
        gapAt_ = gapSize_ = 0;
        if (newSize - tail > head) endInsertRows();
    }

private:
    // Starts as an empty list, not null, so the methods can dereference it before the first
    // setWords.
    std::shared_ptr<const std::vector<std::string>> words_ = std::make_shared<const std::vector<std::string>>();
    // Rows at and past `gapAt_` are read `gapSize_` further on in `words_`.
    std::size_t gapAt_ = 0;
    std::size_t gapSize_ = 0;
};

// Paints a row from the index and from the view's hover, press and icon members, so a change to
// those members shows only after the view asks for a repaint.
class WordListView::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(WordListView* view)
        : QStyledItemDelegate(view), view_(view), font_(NembitTypeModifier(NembitTypeSpec::callout).font()) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kItemHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect& item = option.rect;
        const Qt::LayoutDirection direction = option.direction;
        // One painter serves all rows of a paint event, so the font and pen set here are put back
        // at the end.
        painter->save();
        painter->fillRect(QRect(item.left(), item.top(), item.width(), 1), NembitTheme::rule().current());

        const QRect word = wordIn(item, direction);
        painter->setFont(font_);
        painter->setPen(NembitTheme::ink().current());
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->drawText(word, int(Qt::AlignVCenter | Qt::AlignLeading) | Qt::TextSingleLine,
                          QFontMetrics(font_).elidedText(text, Qt::ElideRight, word.width()));

        // The trash mark, drawn as the flat tool button it stands for.
        QStyleOptionToolButton button;
        // initFrom describes the whole list. Its rect and state are replaced below; otherwise
        // hover or focus on the list would show on each row's mark.
        button.initFrom(view_);
        button.rect = trashIn(item, direction);
        // Drawn when a row first shows, not when the page is made.
        if (view_->trash_.isNull()) view_->trash_ = trashIcon();
        button.icon = view_->trash_;
        button.iconSize = QSize(kIconSize, kIconSize);
        button.toolButtonStyle = Qt::ToolButtonIconOnly;
        button.subControls = QStyle::SC_ToolButton;
        button.activeSubControls = QStyle::SC_None;
        button.state = QStyle::State_Enabled | QStyle::State_AutoRaise;
        const int row = index.row();
        if (row == view_->hoveredTrash_) {
            button.state |= QStyle::State_MouseOver;
            button.activeSubControls = QStyle::SC_ToolButton;
        }
        // Sunken only while the pointer is still on the pressed mark. Dragging off raises it
        // again, in line with mouseReleaseEvent, which then emits nothing.
        button.state |= row == view_->pressedTrash_ && row == view_->hoveredTrash_ ? QStyle::State_Sunken
                                                                                    : QStyle::State_Raised;
        view_->style()->drawComplexControl(QStyle::CC_ToolButton, &button, painter, view_);

        if ((option.state & QStyle::State_HasFocus) && NembitFocusRing::isShown(view_))
            NembitFocusRing::paint(*painter, QRectF(rowPart(item)), NembitPainting::controlRadius);
        painter->restore();
    }

private:
    WordListView* view_;
    QFont font_;
};

namespace {

// A row's trash mark as assistive tools see it: a button named for its word
// that asks for the word's removal, as a click on the mark does.
class TrashAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TrashAccessible(WordListView* view, int row) : view_(view), row_(row) {}

    bool isValid() const override { return view_ && row_ < view_->wordCount(); }
    // There is no QObject behind a mark, so the object is registered by hand and found again by
    // its id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) return {};
        return QStringLiteral("Remove ") + QString::fromStdString(view_->word(row_));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = view_->trashRect(row_);
        // Accessibility rectangles are in screen coordinates, while trashRect() is in the
        // viewport's.
        return {view_->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invalid = !isValid();
        s.invisible = !view_ || !view_->isVisible();
        // As its row: out of the page's view, it is not showing.
        s.offscreen = isValid() && !view_->isRowShown(row_);
        s.disabled = view_ && !view_->isEnabled();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // Tools reach the action methods through this cast; without it the button could be read
        // but not pressed.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // A tool may keep this object after the list has shrunk or the view has gone, so the row
        // is checked again before the signal.
        if (action == pressAction() && isValid() && view_->isEnabled()) Q_EMIT view_->removeRequested(row_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Turns null when the view is destroyed, which makes isValid() false for a tool that still
    // holds this object.
    QPointer<WordListView> view_;
    // A position, not a word: after the list changes, the same object speaks for whichever word is
    // now at that row.
    int row_;
};

// One word's row: an item named by the word, holding its trash button.
class WordAccessible : public QAccessibleInterface {
public:
    // Registering hands the trash object to QAccessible and returns the id by which it is looked
    // up and deleted.
    WordAccessible(WordListView* view, int row)
        : view_(view), row_(row), trash_(QAccessible::registerAccessibleInterface(new TrashAccessible(view, row))) {}
    // With no QObject whose end would clean it up, the trash object has to be deleted through its
    // id.
    ~WordAccessible() override { QAccessible::deleteAccessibleInterface(trash_); }

    bool isValid() const override { return view_ && row_ < view_->wordCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* trash = child(0);
        // The point and rect() are both in screen coordinates. Elsewhere in the row there is no
        // child, so null is returned.
        return trash && trash->rect().contains(x, y) ? trash : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::accessibleInterface(trash_) : nullptr;
    }
    int childCount() const override { return 1; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child == QAccessible::accessibleInterface(trash_) ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) return {};
        return QString::fromStdString(view_->word(row_));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = view_->visualRect(view_->model()->index(row_, 0));
        return {view_->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // Returns early because the lines after this dereference view_, which may be null.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        // Both parts are needed, since the view keeps its current row when focus moves elsewhere.
        s.focused = view_->hasFocus() && view_->currentIndex().row() == row_;
        s.invisible = !view_->isVisible();
        // Out of the page's view: a reader walking what shows passes over it.
        s.offscreen = !view_->isRowShown(row_);
        s.disabled = !view_->isEnabled();
        return s;
    }

private:
    QPointer<WordListView> view_;
    int row_;
    QAccessible::Id trash_;
};

// Goes through the list's child(), so the parent is the same registered row object that the list
// hands out, made now if needed. It is null if the view is gone or the row is past the end.
QAccessibleInterface* TrashAccessible::parent() const {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view_.data());
    return list ? list->child(row_) : nullptr;
}

// The list: one item per word. An item is made when a tool first asks for it,
// so a hundred thousand words cost nothing until they are read.
class WordListAccessible : public QAccessibleWidget {
public:
    explicit WordListAccessible(WordListView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~WordListAccessible() override {
        // Rows are registered by hand, so they are deleted here; an id of 0 marks a row that was
        // never asked for.
        for (QAccessible::Id id : items_)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return view()->wordCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Grows only as far as the row asked for: a first call for row 4 makes five slots and
        // fills one. Slots stay when the list shrinks, and their objects report themselves invalid
        // until the row exists again. The reference is taken after the resize, which can move the
        // ids.
        if (std::size_t(index) >= items_.size()) items_.resize(std::size_t(index) + 1, 0);
        QAccessible::Id& id = items_[std::size_t(index)];
        if (!id) id = QAccessible::registerAccessibleInterface(new WordAccessible(view(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Looks only at rows already made, so a search creates no objects.
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] && QAccessible::accessibleInterface(items_[i]) == child) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    WordListView* view() const { return static_cast<WordListView*>(widget()); }
    // Mutable because child() is const in the interface, yet makes rows on demand.
    mutable std::vector<QAccessible::Id> items_;
};

QAccessibleInterface* wordListFactory(const QString& className, QObject* object) {
    // Null lets Qt try elsewhere for an interface. The class and widget tests come first because
    // the static_cast checks nothing itself.
    if (className == QLatin1String(WordListView::staticMetaObject.className()) && object && object->isWidgetType())
        return new WordListAccessible(static_cast<WordListView*>(object));
    return nullptr;
}

} // namespace

WordListView::WordListView(QWidget* parent) : QListView(parent), model_(new Model(this)) {
    // Factories belong to the whole process, so one installation serves every list.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(wordListFactory); });
    setObjectName(QStringLiteral("wordList"));
    setAccessibleName(QStringLiteral("Word dictionary"));
    setModel(model_);
    setItemDelegate(new Delegate(this));
    setUniformItemSizes(true);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // The surrounding page scrolls, so the view shows no bars of its own.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    // Fixed makes the layout follow the height in sizeHint(), so each change in the number of rows
    // has to be announced with updateGeometry(), as the connections below do.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, moves arrive only while a button is held and the marks would not react to
    // hovering.
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model_, signal, this, [this] { updateGeometry(); });
}

WordListView::~WordListView() = default;

void WordListView::setWords(std::shared_ptr<const std::vector<std::string>> words) {
    // Row numbers may mean other words after the change. If the list is replaced between a press
    // and its release, the release finds -1 and removes nothing.
    hoveredTrash_ = pressedTrash_ = -1;
    model_->setWords(std::move(words));
}

int WordListView::wordCount() const { return model_->rowCount(); }

// Returns a reference into the current list; copy the word if it must outlast the next setWords.
const std::string& WordListView::word(int row) const {
    if (row < 0 || row >= wordCount()) throw std::out_of_range("no word at that row");
    return model_->word(std::size_t(row));
}

// A linear search that returns the first of any duplicates, or -1. It reads the stored list
// without the gap, so its positions match the rows only outside the model's setWords.
int WordListView::rowOf(const std::string& word) const {
    const auto& words = model_->words();
    const auto found = std::find(words.begin(), words.end(), word);
    return found == words.end() ? -1 : static_cast<int>(found - words.begin());
}

QRect WordListView::trashRect(int row) const {
    return trashIn(visualRect(model_->index(row, 0)), layoutDirection());
}

QSize WordListView::sizeHint() const {
    // Past the largest height a widget takes, the last rows are out of reach.
    const qint64 height = qint64(wordCount()) * kItemHeight;
    // The product is taken in 64 bits, so a very long list cannot overflow int before the cap
    // applies.
    return {QListView::sizeHint().width(), int(std::min<qint64>(height, QWIDGETSIZE_MAX))};
}

// The full height is also the minimum: a layout that squeezed the list would hide rows that no
// scroll bar could bring back.
QSize WordListView::minimumSizeHint() const { return {0, sizeHint().height()}; }

// Finds the nearest scroll area whose content holds this view. The ancestor test matters because
// scrollTo() maps to that content widget, and mapTo() needs an ancestor. Callers handle null, the
// case of a list outside any page.
QScrollArea* WordListView::page() const {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget() && area->widget()->isAncestorOf(this))
            return area;
    return nullptr;
}

void WordListView::scrollTo(const QModelIndex& index, ScrollHint) {
    // The view shows every row; the page that scrolls it brings the row in.
    QScrollArea* area = page();
    if (!index.isValid() || !area) return;
    // From the row, not the view's layout: while rows are being removed the
    // layout has no rects, and the current row moves then.
    const QRect item(0, index.row() * kItemHeight, viewport()->width(), kItemHeight);
    const QPoint centre = viewport()->mapTo(area->widget(), item.center());
    // Margins of half the row around its centre bring in the whole row, not just a point; the
    // extra 1 covers what integer division drops.
    area->ensureVisible(centre.x(), centre.y(), item.width() / 2, item.height() / 2 + 1);
}

QRect WordListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model_) return {};
    // Needs only the row number, so it works at any time, even before a layout pass. An invalid
    // index, or one from another model, gets an empty rectangle.
    return {-horizontalOffset(), index.row() * kItemHeight - verticalOffset(), viewport()->width(), kItemHeight};
}

QModelIndex WordListView::indexAt(const QPoint& point) const {
    const int y = point.y() + verticalOffset();
    // A negative y is refused before the division, which rounds towards zero: -1 would otherwise
    // give row 0.
    if (point.x() < 0 || point.x() >= viewport()->width() || y < 0) return {};
    const int row = y / kItemHeight;
    return row < wordCount() ? model_->index(row, 0) : QModelIndex();
}

// Skips QListView and calls its base class, so the cost does not grow with the number of words.
// The overrides of visualRect, indexAt, moveCursor and paintEvent depend on each other here:
// QListView's own versions would consult a layout that was not made.
void WordListView::doItemsLayout() {
    // QListView would place each of the rows here; their places are known.
    QAbstractItemView::doItemsLayout();
}

QModelIndex WordListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = wordCount();
    if (count == 0) return {};
    const QModelIndex current = currentIndex();
    // With no current row yet, whichever movement key comes first lands on row 0, End included.
    if (!current.isValid()) return model_->index(0, 0);
    // The view is as tall as all its rows: a page is what the page around it shows.
    const QScrollArea* area = page();
    const int shown = area ? area->viewport()->height() : viewport()->height();
    // One row less than fits, so a row carries over from page to page: room for 10 rows moves by
    // 9. The minimum of 1 keeps the keys working on a very short page.
    const int pageRows = std::max(1, shown / kItemHeight - 1);
    int row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious: --row; break;
    case MoveDown:
    case MoveNext: ++row; break;
    case MovePageUp: row -= pageRows; break;
    case MovePageDown: row += pageRows; break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = count - 1; break;
    case MoveLeft:
    case MoveRight: break;
    }
    // Steps past either end stop there. With five rows, row 3 plus 9 is 12 and becomes 4; going up
    // from row 0 gives -1 and becomes 0.
    return model_->index(std::clamp(row, 0, count - 1), 0);
}

bool WordListView::isRowShown(int row) const {
    if (!isVisible() || row < 0 || row >= wordCount()) return false;
    const QRect item = visualRect(model_->index(row, 0));
    QScrollArea* area = page();
    const QWidget* frame = area ? area->viewport() : viewport();
    // Both rectangles are mapped to the window so they can be compared. An overlap is enough, so a
    // row that is partly showing counts as shown.
    return QRect(viewport()->mapTo(window(), item.topLeft()), item.size())
        .intersects(QRect(frame->mapTo(window(), QPoint()), frame->size()));
}

void WordListView::tellCurrentRow() {
    const QModelIndex current = currentIndex();
    if (!QAccessible::isActive() || !hasFocus() || !current.isValid()) return;
    // The row a key moved to, so a reader says its word rather than the list's name.
    QAccessibleEvent event(this, QAccessible::Focus);
    // The child number is the row, which the accessible list turns into a row object through its
    // child().
    event.setChild(current.row());
    QAccessible::updateAccessibility(&event);
}

void WordListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The list view's own event names the row by its place in a layout this view does not make.
    QAbstractItemView::currentChanged(current, previous);
    tellCurrentRow();
}

void WordListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Gaining focus need not change the current row, so currentChanged() alone could leave the row
    // unannounced.
    tellCurrentRow();
}

void WordListView::paintEvent(QPaintEvent* event) {
    const int count = wordCount();
    const QRect area = event->rect();
    // Only rows that touch the area to repaint are drawn, however long the list is. With no words,
    // last is -1 and first is at least 0, so the method returns.
    const int first = std::max(0, (area.top() + verticalOffset()) / kItemHeight);
    const int last = std::min(count - 1, (area.bottom() + verticalOffset()) / kItemHeight);
    if (first > last) return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    QAbstractItemDelegate* delegate = itemDelegate();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model_->index(row, 0);
        option.rect = visualRect(index);
        // Starts again from the saved state, so one row's focus flag does not carry over to the
        // next.
        option.state = state;
        option.state.setFlag(QStyle::State_HasFocus, focus && index == current);
        delegate->paint(&painter, option, index);
    }
}

void WordListView::wheelEvent(QWheelEvent* event) {
    // Nothing to scroll here: the page turns.
    if (QScrollArea* area = page()) {
        QCoreApplication::sendEvent(area->viewport(), event);
        return;
    }
    event->ignore();
}

void WordListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Only the bare keys ask for removal; with a modifier held, the event goes on to QListView.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && current.isValid() &&
        event->modifiers() == Qt::NoModifier) {
        Q_EMIT removeRequested(current.row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// Returns the row whose mark is under the point, or -1, the same value that the hover and press
// members use for none.
int WordListView::trashAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || !trashRect(index.row()).contains(point)) return -1;
    return index.row();
}

void WordListView::setHoveredTrash(int row) {
    if (row == hoveredTrash_) return;
    // Repaints just the mark that was left and the one that was entered: going from row 2 to row 5
    // updates both. update() only schedules painting, so the member may change afterwards.
    for (int touched : {hoveredTrash_, row})
        if (touched >= 0) viewport()->update(trashRect(touched));
    hoveredTrash_ = row;
}

void WordListView::mousePressEvent(QMouseEvent* event) {
    // A press with another button, or away from a mark, stores -1 and so drops any earlier press.
    pressedTrash_ = event->button() == Qt::LeftButton ? trashAt(event->position().toPoint()) : -1;
    // A press can come without a move before it, and the mark is drawn sunken only when hover and
    // press name the same row.
    setHoveredTrash(trashAt(event->position().toPoint()));
    if (pressedTrash_ >= 0) viewport()->update(trashRect(pressedTrash_));
    QListView::mousePressEvent(event);
}

void WordListView::mouseMoveEvent(QMouseEvent* event) {
    setHoveredTrash(trashAt(event->position().toPoint()));
    QListView::mouseMoveEvent(event);
}

void WordListView::mouseReleaseEvent(QMouseEvent* event) {
    // Clears the press before anything else runs and keeps the row in a local, so the repaint
    // shows the mark raised.
    const int pressed = std::exchange(pressedTrash_, -1);
    if (pressed >= 0) viewport()->update(trashRect(pressed));
    QListView::mouseReleaseEvent(event);
    // As with a normal button, the release must be on the mark that was pressed: down on row 2 and
    // up on row 3 emits nothing. The signal comes last because a receiver may replace the list.
    if (pressed >= 0 && event->button() == Qt::LeftButton && trashAt(event->position().toPoint()) == pressed)
        Q_EMIT removeRequested(pressed);
}

bool WordListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    // No further move event comes once the pointer has left, so without this the last mark would
    // stay highlighted.
    case QEvent::Leave: setHoveredTrash(-1); break;
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = trashAt(help->pos());
        if (row < 0) {
            QToolTip::hideText();
        } else {
            const QString word = model_->index(row, 0).data().toString();
            // Given the mark's rectangle, Qt hides the tip as soon as the pointer leaves that
            // mark.
            QToolTip::showText(help->globalPos(), NembitPlainText::toolTip(QStringLiteral("Remove ") + word),
                               viewport(), trashRect(row));
        }
        // Handled here in both cases, so the base class does not look for a tip of its own.
        return true;
    }
    default: break;
    }
    return QListView::viewportEvent(event);
}

void WordListView::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (appearance_.changed(event)) {
        // A null icon tells the delegate to build it again at the next paint, with the theme's
        // colour at that time.
        trash_ = QIcon();
        viewport()->update();
    }
}

} // namespace nembit
