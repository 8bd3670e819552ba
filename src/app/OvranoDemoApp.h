// The application object: names the program after its executable, gives it its icon, and runs the
// main dialog. There is no command line beyond Qt's own options.
#pragma once

#include <QApplication>
#include <QTranslator>

namespace ovrano {

class COvranoDemoApp : public QApplication {
    Q_OBJECT
public:
    // argc and argv must outlive the object (Qt keeps them).
    COvranoDemoApp(int& argc, char** argv);

    // Runs the main dialog modally until it closes, whichever way; returns false, so that the program
    // ends then without an event loop of its own.
    bool InitInstance();

private:
    QTranslator m_qtTranslator;
};

} // namespace ovrano
