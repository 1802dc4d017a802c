#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "ui/kit/NembitAppearanceTracker.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QLabel>
#include <QString>

#include <string_view>

namespace nembit {

struct StyledText;

// Written notes as the notes tab shows them: wrapped, selectable prose in
// ink. Inline Markdown gives bold, italic, code and struck-out runs; a link
// is shown as its plain text, so nothing in a note opens an address.
class NoteText : public QLabel {
    Q_OBJECT
public:
    enum class Format { plain, inlineMarkdown };
    NoteText(std::string_view text, Format format, const NembitTypeSpec& spec, QWidget* parent = nullptr);

    // The text as the reader sees it, marks and link targets gone.
    QString plainText() const { return plain_; }
    // The label's rich text for a styled text; it never holds an anchor.
    static QString html(const StyledText& text, double lineHeight);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    std::string text_;
    Format format_;
    NembitTypeSpec spec_;
    QString plain_;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
