#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QPlainTextEdit;

namespace nembit {

// The chat input row: a field that grows from one to four lines and a send button.
class NembitChatComposer : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumLines = 4;

    NembitChatComposer(const QString& prompt, const QString& text, bool canSend, std::function<void()> onSend,
                       QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setCanSend(bool canSend);
    // The faint text of the empty field, which also names it for screen readers.
    void setPrompt(const QString& prompt);
    QPlainTextEdit* field() const { return field_; }
    QAbstractButton* sendButton() const { return send_; }

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPlainTextEdit* field_;
    QAbstractButton* send_;
    std::function<void()> onSend_;
};

} // namespace nembit
