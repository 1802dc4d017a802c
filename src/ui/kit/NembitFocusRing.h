#pragma once

class QPainter;
class QRectF;
class QWidget;

namespace nembit {

// Where keyboard focus stands, in the kit's look: a ring in the accent colour
// with a thin paper line inside it, so it shows on a paper ground and on an
// ink fill alike. It goes around the control that holds focus while the user
// works the keyboard (focus moved by Tab or a shortcut, or any key pressed
// since), never after a click; a text field being typed in always shows it,
// around the kit's field box when it stands in one. Stock controls that draw
// their own focus (framed fields, check boxes, pickers, lists) keep theirs.
struct NembitFocusRing {
    static constexpr double width = 2;

    // Watches focus for the whole application; once per process.
    static void install();
    // Gives `control` the focus, or its window's first focus if the window is not active yet,
    // with no ring until a key is pressed: a field the window opens in is ready to type into,
    // and marking it before the user does anything draws the eye for nothing.
    static void focusQuietly(QWidget* control);
    // Whether `widget` holds focus and its focus shows now.
    static bool isShown(const QWidget* widget);
    // The ring's corners on `control`; the kit's control radius unless set.
    static void setRadius(QWidget* control, double radius);
    // Marks a kit field box: a text field inside it rings the box.
    static void setFieldBox(QWidget* box);
    // Draws the ring along the inside of `rect`, for a control that paints its own.
    static void paint(QPainter& painter, const QRectF& rect, double radius);
};

} // namespace nembit
