// Where the controls of our two dialogs sit: one table per dialog of rectangles in dialog units, in
// tab order, each naming the control (its object name). Dialog units follow the desktop's font, so that
// the layout keeps its proportions whatever font the desktop gives us: x px = x × average character
// width / 4, y px = y × line height / 8.
#pragma once

#include <span>
#include <string_view>

class QFont;
class QWidget;

namespace ovrano {

// A control's rectangle in dialog units.
struct ControlPlace {
    std::string_view name; // the widget's object name
    int x, y, cx, cy;
    bool tabStop;
};

struct DialogLayout {
    int cx, cy; // client size in dialog units
    std::span<const ControlPlace> controls;
};

inline constexpr ControlPlace kMainDialogControls[] = {
    {"appIdEdit", 53, 11, 193, 13, true},           {"appKeyEdit", 53, 33, 193, 13, true},
    {"appIdLabel", 17, 13, 29, 13, false},          {"appKeyLabel", 17, 34, 34, 13, false},
    {"path1Edit", 53, 57, 194, 13, true},           {"path2Edit", 53, 78, 195, 13, true},
    {"compareButton", 12, 100, 39, 13, true},       {"choosePicture1Button", 12, 56, 39, 13, true},
    {"choosePicture2Button", 12, 77, 39, 13, true},
};
inline constexpr DialogLayout kMainDialogLayout{262, 119, kMainDialogControls};

// What the main dialog adds to the table above, which keeps its places, sizes and tab order: the
// picture area to its right (the two thumbnails, the comparison's result under them) and, in the free
// room right of the compare button, the line that says what a running command does and the button that
// cancels it. None of them is a tab stop.
inline constexpr ControlPlace kPictureAreaControls[] = {
    {"picture1View", 262, 7, 84, 88, false},   {"picture2View", 352, 7, 84, 88, false},
    {"resultLabel", 262, 100, 174, 12, false}, {"statusLabel", 58, 102, 146, 10, false},
    {"cancelButton", 208, 100, 39, 13, false},
};
// The width of the main dialog with the picture area, in dialog units, as it opens where the screen has
// room. The window may be resized: the picture area takes what it gains or loses, each picture down to
// kMinPictureCx wide; the controls of the main table stay where they are.
inline constexpr int kMainDialogWithPicturesCx = 443;
inline constexpr int kMinPictureCx = 30;

// The About box of the template, taller and wider for the version, the service's address and the licences under its
// first line; the OK button keeps its margins to the right and bottom edges.
inline constexpr ControlPlace kAboutDialogControls[] = {
    {"iconLabel", 14, 14, 21, 20, false},
    {"versionLabel", 42, 14, 114, 8, false},
    {"detailsLabel", 42, 26, 200, 76, false},
    {"okButton", 199, 105, 50, 14, true},
};
inline constexpr DialogLayout kAboutDialogLayout{256, 126, kAboutDialogControls};

// The dialog base units of a font: the average width of "a".."z" and "A".."Z", and the line height,
// both in pixels.
struct DialogBaseUnits {
    int x;
    int y;
};
DialogBaseUnits BaseUnitsOf(const QFont& font);

// a * b / c rounded half away from zero; c must not be 0.
constexpr int ScaleRounded(int a, int b, int c) {
    long long numerator = static_cast<long long>(a) * b;
    long long denominator = c;
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    const long long magnitude = ((numerator < 0 ? -numerator : numerator) + denominator / 2) / denominator;
    return static_cast<int>(numerator < 0 ? -magnitude : magnitude);
}

constexpr int DluToPixelsX(int dlu, DialogBaseUnits units) {
    return ScaleRounded(dlu, units.x, 4);
}
constexpr int DluToPixelsY(int dlu, DialogBaseUnits units) {
    return ScaleRounded(dlu, units.y, 8);
}

// Gives `dialog` the desktop's font and the layout's fixed size, places each control named in the
// layout (a child of `dialog` with that object name) and chains the tab stops in table order. Returns
// the base units used.
DialogBaseUnits ApplyLayout(QWidget& dialog, const DialogLayout& layout);

// Places the controls named in `controls` as ApplyLayout does, with the units that it returned.
void PlaceControls(QWidget& dialog, std::span<const ControlPlace> controls, DialogBaseUnits units);

} // namespace ovrano
