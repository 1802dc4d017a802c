#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include <QWidget>

class QTextBrowser;
class QTextDocument;

namespace nembit {

class NembitText;

// One turn of a conversation: the user's bubble at the trailing edge, or the
// assistant's prose (inline Markdown) with a footer under it.
class NembitChatTurn : public QWidget {
    Q_OBJECT
public:
    static constexpr int leadingGap = 48;

    NembitChatTurn(const QString& markdown, bool isUser, QWidget* footer = nullptr, double proseSize = 17,
                   QWidget* parent = nullptr);

    bool isUser() const { return isUser_; }
    NembitText* bubbleText() const { return bubbleText_; }
    QTextBrowser* prose() const { return prose_; }
    QWidget* footer() const { return footer_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void fitProse();

    QString markdown_;
    bool isUser_;
    double proseSize_;
    NembitText* bubbleText_ = nullptr;
    QTextBrowser* prose_ = nullptr;
    QTextDocument* styledDocument_ = nullptr;
    QWidget* footer_ = nullptr;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
