// The application object: opens the display (or explains in one line that there is none), names the
// program after its executable, gives it its icon and its texts in the user's language (Translations.h),
// and runs the main dialog.
// There is no command line beyond Qt's own options.
#pragma once

#include "app/Translations.h"

#include <QApplication>
#include <optional>

namespace ovrano {

// Holds back what Qt logs while it opens the display, so that a failure to open one ends the process
// with one line of ours instead of the toolkit's messages and an abort.
class DisplayGuard {
protected:
    DisplayGuard();
    // Hands what was held back to the usual output and lets Qt log as usual again.
    void DisplayOpened();
};

// The guard comes first, so that it is in place before QApplication opens the display.
class OvranoDemoApp : private DisplayGuard, public QApplication {
public:
    // argc and argv must outlive the object (Qt keeps them). Without a display: one line on standard
    // error, then the process ends with status 1.
    OvranoDemoApp(int& argc, char** argv);

    // Runs the main dialog modally until it closes, whichever way; returns the process's exit status.
    int Run();

private:
    std::optional<Translations> m_translations;
};

} // namespace ovrano
