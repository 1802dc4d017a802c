/*
 * Turns a compact path string into the logotype's letter outline and fits it to a rectangle. The
 * string is parsed once into a shared path in design units, and `path` maps that onto each
 * rectangle asked for. The dot is kept as a separate rectangle, so that a caller can paint it in
 * another colour.
 */
#include "ui/kit/NembitWordmarkShape.h"

#include <QTransform>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <string>
#include <vector>

namespace nembit {

namespace {

// Lower-case letterforms on a 12-unit stroke; the dot of the i is drawn apart.
constexpr std::string_view outlineData =
    // n
    "M0 40H12V48Q20 40 30 40Q44 40 44 56V96H32V58Q32 52 26 52Q12 52 12 62V96H0Z"
    // e, with its counter
    "M104 70H66Q67 85 80 85Q90 85 96 78L103 86Q94 97 80 97Q54 97 54 68Q54 39 79 39Q104 39 104 64Z"
    "M66 60H92Q90 51 79 51Q68 51 66 60Z"
    // m
    "M114 40H126V47Q132 40 142 40Q150 40 154 48Q160 40 170 40Q186 40 186 56V96H174V58Q174 52 168 52"
    "Q156 52 156 62V96H144V58Q144 52 138 52Q126 52 126 62V96H114Z"
    // b, with its counter
    "M196 4H208V46Q216 39 226 39Q246 39 246 68Q246 97 224 97Q214 97 208 90V96H196Z"
    "M208 68Q208 85 223 85Q234 85 234 68Q234 51 223 51Q208 51 208 68Z"
    // i
    "M256 40H268V96H256Z"
    // t
    "M283 20H295V40H306V51H295V80Q295 86 301 86H306V96H298Q283 96 283 82V51H276V40H283Z";

bool readNumber(const std::string& token, double& value) {
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // The whole token must be a number: "1.2.3" stops after 1.2 and fails, and the parser then
    // drops the token.
    return result.ec == std::errc() && result.ptr == last;
}

} // namespace

// Spans the outline's extremes: the b starts at 4, the e and b reach down to 97, and the t ends at
// 306.
const QRectF NembitWordmarkShape::designBox{0, 4, 306, 93};
const QRectF NembitWordmarkShape::dot{255, 14, 14, 14};

// A command is drawn only when the next letter arrives, once its numbers are known. In "M0 40H12"
// the H triggers the move to (0, 40), and 12 waits in `numbers` for the letter after it.
QPainterPath NembitWordmarkShape::parsePathData(std::string_view data) {
    QPainterPath path;
    std::vector<double> numbers;
    char command = 'M';
    QPointF current(0, 0);
    std::string token;

    auto endToken = [&] {
        double value = 0;
        if (!token.empty() && readNumber(token, value)) numbers.push_back(value);
        token.clear();
    };
    auto apply = [&] {
        switch (command) {
        case 'M':
            if (numbers.size() >= 2) {
                current = {numbers[0], numbers[1]};
                path.moveTo(current);
                // Further pairs after a move are lines, as in SVG path data.
                for (std::size_t i = 2; i + 1 < numbers.size(); i += 2) {
                    current = {numbers[i], numbers[i + 1]};
                    path.lineTo(current);
                }
            }
            break;
        case 'L':
            for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
                current = {numbers[i], numbers[i + 1]};
                path.lineTo(current);
            }
            break;
        case 'H':
            for (double x : numbers) {
                current.setX(x);
                path.lineTo(current);
            }
            break;
        case 'V':
            for (double y : numbers) {
                current.setY(y);
                path.lineTo(current);
            }
            break;
        case 'Q':
            // Each group of four is a control point and then the end point; an incomplete group at
            // the end is ignored.
            for (std::size_t i = 0; i + 3 < numbers.size(); i += 4) {
                current = {numbers[i + 2], numbers[i + 3]};
                path.quadTo(QPointF(numbers[i], numbers[i + 1]), current);
            }
            break;
        case 'Z':
            path.closeSubpath();
            break;
        default:
            break;
        }
        numbers.clear();
    };

    for (const char c : data) {
        const auto u = static_cast<unsigned char>(c);
        // An e is kept in the token as an exponent, so it can never be a command.
        if (std::isalpha(u) && c != 'e' && c != 'E') {
            endToken();
            apply();
            command = c;
        } else if (c == ' ' || c == ',') {
            endToken();
        } else if (c == '-') {
            // A minus also separates numbers, so "10-5" reads as 10 and -5, but after an e it
            // belongs to the exponent, as in "1e-3".
            if (!token.empty() && token.back() != 'e' && token.back() != 'E') {
                endToken();
                token.assign(1, '-');
            } else {
                token.push_back(c);
            }
        } else {
            token.push_back(c);
        }
    }
    // No letter follows the last command, so it is drawn here.
    endToken();
    apply();
    return path;
}

const QPainterPath& NembitWordmarkShape::outlinePath() {
    static const QPainterPath outline = parsePathData(outlineData);
    return outline;
}

QPainterPath NembitWordmarkShape::path(const QRectF& rect) {
    // One scale for both axes keeps the proportions: a 612 by 93 rectangle gives 1, not 2, and the
    // right half stays empty.
    const double s = std::min(rect.height() / designBox.height(), rect.width() / designBox.width());
    QTransform transform;
    // The transform added last acts first. With the rectangle at (10, 20) and a scale of 2, the
    // point (0, 40) goes to (0, 36), then (0, 72), then (10, 92).
    transform.translate(rect.left(), rect.top());
    transform.scale(s, s);
    transform.translate(-designBox.left(), -designBox.top());
    return transform.map(outlinePath());
}

} // namespace nembit
