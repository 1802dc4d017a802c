#pragma once

#include <QAbstractButton>
#include <QWidget>

class QComboBox;
class QHBoxLayout;

namespace nembit {

// A control-shaped box: rounded, outlined with a hairline, filled with the
// theme's surface or left clear.
class OutlinedBox : public QWidget {
    Q_OBJECT
public:
    explicit OutlinedBox(bool filled, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool filled_;
};

// A button that draws nothing of its own: its content is the label and its
// whole rectangle takes clicks. Dims its content while disabled.
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(QWidget* content = nullptr, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }
    // Keeps the keyboard while disabled, as one that waits on what it started does.
    void setKeepsFocusWhileDisabled(bool keeps);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QHBoxLayout* row_;
};

class SystemAudioProvider;

// Lists the system-audio sources in `picker` (rebuilt only when they change)
// and selects the chosen one; picking an entry selects that source.
void showSystemAudioSources(QComboBox* picker, const SystemAudioProvider& system);
void connectSystemAudioPicker(QComboBox* picker, SystemAudioProvider& system);

} // namespace nembit
