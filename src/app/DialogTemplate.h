// Dialog layouts as constant tables: each control's id, kind, text and rectangle in dialog units, so
// that ids, positions, sizes and tab order stay as designed whatever font the desktop gives us.
// CTemplateDialog (TemplateDialog.h) turns a table into widgets.
#pragma once

#include <span>

namespace ovrano {

enum class ControlKind {
    Edit,          // QLineEdit
    Static,        // QLabel with plain text
    Icon,          // QLabel showing the program's icon
    PushButton,    // QPushButton, never the default button
    DefPushButton, // QPushButton that Enter presses when no other button has the focus
};

// Styles beyond the kind, as bits.
enum ControlStyle : unsigned {
    kStyleNone = 0,
    kStyleTabStop = 1u << 0,  // part of the Tab chain
    kStylePassword = 1u << 1, // edit shows each character masked
    kStyleNoPrefix = 1u << 2, // static text shows "&" as it is
};

inline constexpr int kIdStatic = -1;
inline constexpr int kIdOk = 1;

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text; // UTF-8
    int x, y, cx, cy; // dialog units
    unsigned style;
};

struct DialogTemplate {
    int id;
    const char* caption; // UTF-8
    int pointSize;       // of the dialog font
    int cx, cy;          // client size in dialog units
    std::span<const ControlTemplate> controls;
};

// Dialog base units of a font: the Windows-style average width of "a".."z" and "A".."Z" and the line
// height, both in pixels.
struct DialogBaseUnits {
    int x;
    int y;
};

// Windows MulDiv: a * b / c rounded half away from zero; c must not be 0.
constexpr int MulDiv(int a, int b, int c) {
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
    return MulDiv(dlu, units.x, 4);
}
constexpr int DluToPixelsY(int dlu, DialogBaseUnits units) {
    return MulDiv(dlu, units.y, 8);
}

// The main dialog and the About box.
inline constexpr int kIddAboutBox = 100;
inline constexpr int kIddOvranoDemoDialog = 102;

inline constexpr int kIdCompare = 1010;
inline constexpr int kIdSelectPic1 = 1011;
inline constexpr int kIdSelectPic2 = 1012;

inline constexpr unsigned kIdmAboutBox = 0x0010;
inline constexpr const char* kAboutMenuText = "关于 OvranoDemo(&A)...";

inline constexpr ControlTemplate kOvranoDemoControls[] = {
    {1001, ControlKind::Edit, "", 53, 11, 193, 13, kStyleTabStop},
    {1002, ControlKind::Edit, "", 53, 33, 193, 13, kStyleTabStop | kStylePassword},
    {kIdStatic, ControlKind::Static, "app_id:", 17, 13, 29, 13, kStyleNone},
    {kIdStatic, ControlKind::Static, "app_key:", 17, 34, 34, 13, kStyleNone},
    {1008, ControlKind::Edit, "", 53, 57, 194, 13, kStyleTabStop},
    {1009, ControlKind::Edit, "", 53, 78, 195, 13, kStyleTabStop},
    {kIdCompare, ControlKind::PushButton, "比对", 12, 100, 39, 13, kStyleTabStop},
    {kIdSelectPic1, ControlKind::PushButton, "选图1", 12, 56, 39, 13, kStyleTabStop},
    {kIdSelectPic2, ControlKind::PushButton, "选图2", 12, 77, 39, 13, kStyleTabStop},
};

inline constexpr DialogTemplate kOvranoDemoDialog{kIddOvranoDemoDialog, "OvranoDemo", 9, 262, 119,
                                                  kOvranoDemoControls};

inline constexpr ControlTemplate kAboutControls[] = {
    {kIdStatic, ControlKind::Icon, "", 14, 14, 21, 20, kStyleNone},
    {kIdStatic, ControlKind::Static, "OvranoDemo，1.0 版", 42, 14, 114, 8, kStyleNoPrefix},
    {kIdOk, ControlKind::DefPushButton, "确定", 113, 41, 50, 14, kStyleTabStop},
};

inline constexpr DialogTemplate kAboutDialog{kIddAboutBox, "关于 OvranoDemo", 9, 170, 62, kAboutControls};

} // namespace ovrano
