#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "outputs/StyledText.h"
#include "ui/kit/NembitAppearanceTracker.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QLabel>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace nembit {

// Written notes as the notes tab shows them: wrapped, selectable prose in
// ink. Inline Markdown gives bold, italic, code and struck-out runs; a link
// is shown as its plain text, so nothing in a note opens an address, unless
// a screen takes the links (a chat question's links act as an answer's do).
class NoteText : public QLabel {
    Q_OBJECT
public:
    enum class Format { plain, inlineMarkdown };
    NoteText(std::string_view text, Format format, const NembitTypeSpec& spec, QWidget* parent = nullptr);
    // Text already styled by its screen, its links kept as given.
    NoteText(StyledText styled, const NembitTypeSpec& spec, QWidget* parent = nullptr);

    // The text as the reader sees it, marks and link targets gone.
    QString plainText() const { return plain_; }
    // Makes the links clickable; `open` gets each clicked one, and nothing is
    // handed to another application.
    void setLinkHandler(std::function<void(const QUrl&)> open);
    // The label's rich text for a styled text; it holds anchors, in `linkColour`, only with `links`.
    static QString html(const StyledText& text, double lineHeight, bool links = false, const QColor& linkColour = {});

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    std::string text_;
    Format format_;
    std::optional<StyledText> styled_;
    NembitTypeSpec spec_;
    QString plain_;
    std::function<void(const QUrl&)> openLink_;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
