#pragma once

#include <QWidget>

namespace nembit {

class NembitText;

// A waiting line with a small spinner.
class NembitChatThinking : public QWidget {
    Q_OBJECT
public:
    explicit NembitChatThinking(const QString& text, QWidget* parent = nullptr);
    NembitText* textView() const { return text_; }

private:
    NembitText* text_;
};

} // namespace nembit
