#pragma once

#include "outputs/StyledText.h"
#include "ui/kit/NembitAppearanceTracker.h"

#include <QWidget>

#include <functional>
#include <string>

class QTextBrowser;
class QUrl;
class QTextDocument;

namespace nembit {

class NoteText;

// One turn of a conversation: the user's bubble at the trailing edge, its
// text read as inline Markdown, or the assistant's prose (Markdown) with a
// footer under it. The links of either go to `Links::open` when it is set.
class NembitChatTurn : public QWidget {
    Q_OBJECT
public:
    static constexpr int leadingGap = 48;

    // What a screen does with the links of an assistant's prose.
    struct Links {
        // Runs on the parsed prose before it is styled, to strip or add links
        // (an assistant's turn only).
        std::function<void(QTextDocument&)> prepare;
        // A clicked link. When set, no link is ever handed to another application.
        std::function<void(const QUrl&)> open;
        // Styles a user's text, in place of reading it as inline Markdown (a user's turn only).
        std::function<StyledText(const std::string&)> question;
    };

    NembitChatTurn(const QString& markdown, bool isUser, QWidget* footer = nullptr, double proseSize = 17,
                   QWidget* parent = nullptr);
    NembitChatTurn(const QString& markdown, bool isUser, QWidget* footer, double proseSize, Links links,
                   QWidget* parent = nullptr);

    bool isUser() const { return isUser_; }
    NoteText* bubbleText() const { return bubbleText_; }
    QTextBrowser* prose() const { return prose_; }
    QWidget* footer() const { return footer_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void fitProse();

    QString markdown_;
    Links links_;
    bool isUser_;
    double proseSize_;
    NoteText* bubbleText_ = nullptr;
    QWidget* bubble_ = nullptr;
    QTextBrowser* prose_ = nullptr;
    QTextDocument* styledDocument_ = nullptr;
    QWidget* footer_ = nullptr;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
