#pragma once

#include "ui/kit/NembitTypeSpec.h"

#include <QFont>

#include <memory>

class QTextDocument;
class QWidget;

namespace nembit {

// A text style applied to text: the font, letter spacing and line spacing.
struct NembitTypeModifier {
    NembitTypeSpec spec;
    bool italic = false;
    double size = 0; // the scaled size; equals spec.size at the default text size

    explicit NembitTypeModifier(const NembitTypeSpec& spec, bool italic = false);

    // The font with its letter spacing set.
    QFont font() const;
    double lineSpacing() const;

    void apply(QWidget* widget) const;
    // Sets the document's font and the spacing between the lines of every block.
    void apply(QTextDocument* document) const;

    // The font a style gives at size s and weight w, falling back from the
    // serif to the system serif design.
    static QFont fontFor(NembitFace face, bool italic, double s, double w);
};

// A copy of a parsed Markdown document in which every emphasised or strongly
// emphasised run carries its own font of the style's face.
std::unique_ptr<QTextDocument> styledMarkdownRuns(const QTextDocument& document, const NembitTypeSpec& spec,
                                                  double size);

} // namespace nembit
