// What screen readers learn of the program's own widgets beyond what Qt tells them: the main window is
// busy while a command runs, a picture of the picture area is a picture, and a line whose text changes
// says so. Qt asks the factory installed here before its own.
#pragma once

class QLabel;
class QString;
class QWidget;

namespace ovrano {

// Installs the factory once per process; later calls do nothing.
void InstallAccessibility();

// Sets the label's text and tells assistive technology that its name (its text) changed.
void SetAnnouncedText(QLabel* label, const QString& text);

// Tells assistive technology that `window`'s busy state changed.
void AnnounceBusy(QWidget* window);

} // namespace ovrano
