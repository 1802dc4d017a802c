#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QScrollArea;

namespace nembit {

class EditorField;
class NembitButton;

// An editor field with Cancel and a confirming button under it, at the
// trailing edge; the field grows with its text. Escape cancels; Ctrl+Return
// confirms while it is enabled. While the keyboard is in it, the scrolled page
// around it follows: when the field grows, the caret moves or the page gets
// shorter, the page shows the field with its buttons, or else the caret.
class EditorPanel : public QWidget {
    Q_OBJECT
public:
    EditorPanel(const QString& text, int minHeight, int spacing, const QString& saveTitle, QWidget* parent = nullptr);

    // Ctrl+Return (either key) on `owner` and its children clicks `save` while it is enabled.
    static void bindSaveKeys(QWidget* owner, QAbstractButton* save);

    EditorField* field() const { return field_; }
    NembitButton* cancelButton() const { return cancel_; }
    NembitButton* saveButton() const { return save_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QScrollArea* page() const;
    void followLater();
    void follow();

    EditorField* field_;
    NembitButton* cancel_;
    NembitButton* save_;
    QPointer<QWidget> watchedPage_;
    bool followQueued_ = false;
};

} // namespace nembit
