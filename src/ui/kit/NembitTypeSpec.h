#pragma once

namespace nembit {

enum class NembitFace { serif, sans, mono };

// The desktop text style a size scales with.
enum class NembitTextStyle { largeTitle, title, title2, title3, body, callout, subheadline, footnote };

// The named weights a system font is asked for.
enum class NembitFontWeight { ultraLight, light, regular, medium, semibold, bold, heavy };

// One text style of the type scale.
struct NembitTypeSpec {
    NembitFace face = NembitFace::sans;
    double size = 17;
    double weight = 400;   // OpenType weight, 100...900
    double leading = 1.3;  // line height as a multiple of the size
    double tracking = 0;   // letter spacing in ems
    NembitTextStyle relativeTo = NembitTextStyle::body;

    static const NembitTypeSpec display;
    static const NembitTypeSpec title;
    static const NembitTypeSpec title2;
    static const NembitTypeSpec title3;
    static const NembitTypeSpec reading;
    static const NembitTypeSpec body;
    static const NembitTypeSpec label;
    static const NembitTypeSpec callout;
    static const NembitTypeSpec footnoteStrong;
    static const NembitTypeSpec footnote;
    static const NembitTypeSpec mono;
    static const NembitTypeSpec monoLarge;
    static const NembitTypeSpec clock;

    // The named weight nearest a numeric weight; thin and black are never produced.
    static NembitFontWeight weightBucket(double weight);
    // Letter spacing in points at size s.
    double letterSpacing(double s) const { return tracking * s; }
    // Extra space between lines so a line is `leading` times s high; never negative.
    double lineSpacing(double s, double fontLineHeight) const;
};

} // namespace nembit
