/*
 * Turns the layout tables into pixel geometry: the application's font gives the base units, the
 * units scale the window and each control, and the controls are found by object name among the
 * direct children.
 */
#include "app/DialogLayout.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

namespace ovrano {

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // Average of the 52 letters, rounded: 364 px in all give 364 / 26 = 14, and (14 + 1) / 2 = 7.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

DialogBaseUnits ApplyLayout(QWidget& dialog, const DialogLayout& layout) {
    const QFont font = QApplication::font();
    dialog.setFont(font);
    const DialogBaseUnits units = BaseUnitsOf(font);
    // With 7 px units a width of 262 becomes 262 × 7 / 4 = 458.5, rounded to 459.
    dialog.setFixedSize(DluToPixelsX(layout.cx, units), DluToPixelsY(layout.cy, units));
    PlaceControls(dialog, layout.controls, units);
    return units;
}

void PlaceControls(QWidget& dialog, std::span<const ControlPlace> controls, DialogBaseUnits units) {
    QWidget* previousTabStop = nullptr;
    for (const ControlPlace& place : controls) {
        const QString name = QString::fromUtf8(place.name.data(), qsizetype(place.name.size()));
        QWidget* control = dialog.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        if (control == nullptr) {
            // A name without a widget is skipped, and the tab chain joins its neighbours.
            continue;
        }
        control->setGeometry(DluToPixelsX(place.x, units), DluToPixelsY(place.y, units),
                             DluToPixelsX(place.cx, units), DluToPixelsY(place.cy, units));
        if (place.tabStop) {
            control->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) {
                QWidget::setTabOrder(previousTabStop, control);
            }
            previousTabStop = control;
        } else {
            control->setFocusPolicy(Qt::NoFocus);
        }
    }
}

} // namespace ovrano
