/*
 * Feeds screen readers through Qt: a factory supplies the interfaces for the main window and the
 * picture views, and two helpers send the events that make a reader ask those interfaces again.
 */
#include "app/Accessibility.h"

#include "app/OvranoDemoDialog.h"
#include "app/PictureView.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace ovrano {
namespace {

class MainWindowAccessible : public QAccessibleWidget {
public:
    explicit MainWindowAccessible(OvranoDemoDialog* dialog)
        : QAccessibleWidget(dialog, QAccessible::Dialog) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Read from the dialog at each query, so no copy of the state can go stale.
        state.busy = static_cast<const OvranoDemoDialog*>(widget())->IsBusy();
        return state;
    }
};

// Qt's accessibility cache owns what the factory makes.
QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (auto* dialog = qobject_cast<OvranoDemoDialog*>(object)) {
        return new MainWindowAccessible(dialog);
    }
    if (auto* view = qobject_cast<PictureView*>(object)) {
        return new QAccessibleWidget(view, QAccessible::Graphic);
    }
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

void SetAnnouncedText(QLabel* label, const QString& text) {
    // Unchanged text sends no event, so it is not announced twice.
    if (label->text() == text) {
        return;
    }
    label->setText(text);
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void AnnounceBusy(QWidget* window) {
    QAccessible::State changed;
    // The event names the bit that changed, not its new value; the same event therefore serves a
    // command's start and its end.
    changed.busy = true;
    QAccessibleStateChangeEvent event(window, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace ovrano
