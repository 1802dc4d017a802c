#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include <QIcon>
#include <QListView>

class QScrollArea;

#include <memory>
#include <string>
#include <vector>

namespace nembit {

// The word dictionary's words, one row per word in list order: a rule, then
// the word and its trash mark. Only the rows in view are drawn, so a hundred
// thousand words cost what a screenful does. The view is as tall as its rows
// and has no scroll bar of its own: the page around it scrolls, and follows
// the current row. Pressing a row's trash mark, or Delete on the current
// row, asks for that word's removal. Screen readers find each word as an
// item holding its trash mark, a button named "Remove " and the word.
class WordListView : public QListView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 40;
    static constexpr int trashSize = 28;

    explicit WordListView(QWidget* parent = nullptr);
    ~WordListView() override;

    // Shows these words, held as they are (a list never changed once made);
    // rows before and after a change stay as they are, so adding or removing a
    // word touches only its row.
    void setWords(std::shared_ptr<const std::vector<std::string>> words);
    int wordCount() const;
    const std::string& word(int row) const;
    // The row showing `word`, or -1.
    int rowOf(const std::string& word) const;
    // The trash mark of a row, in the viewport's coordinates.
    QRect trashRect(int row) const;
    // Whether any of the row shows in the page's view.
    bool isRowShown(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Brings the row into the page's view.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // Every row has one height, so a row's place is worked out from its
    // number: nothing is laid out per row, whatever the number of words.
    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

Q_SIGNALS:
    void removeRequested(int row);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Model;
    class Delegate;
    friend class Delegate;

    // The scroll area of the page the list stands in, if any.
    QScrollArea* page() const;
    // The row whose trash mark is under `point` (viewport coordinates), or -1.
    int trashAt(const QPoint& point) const;
    void setHoveredTrash(int row);
    void tellCurrentRow();

    Model* model_;
    QIcon trash_;
    int hoveredTrash_ = -1;
    int pressedTrash_ = -1;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
