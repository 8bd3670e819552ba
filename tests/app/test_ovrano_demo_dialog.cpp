// The desktop program's windows driven as a user drives them: keys, buttons and the context menu on
// the real dialog, with message boxes, the file chooser and the About box answered by ModalAnswerer,
// against a face service on 127.0.0.1. config.ini lies beside this test program, as it lies beside
// the program; each test starts without one and with a per-user key folder of its own.
#include "app/AboutDialog.h"
#include "app/ModalAnswerer.h"
#include "app/OvranoDemoApp.h"
#include "app/OvranoDemoDialog.h"
#include "app/PictureView.h"
#include "core/PicturePayload.h"
#include "core/Settings.h"
#include "net/TextConv.h"
#include "support/HttpTestServer.h"
#include "support/ScriptedFaceService.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ovrano {

namespace {

// Gives the title that message boxes must carry: the executable's file name less its last suffix,
// so RenamedDemo.bin gives RenamedDemo. Where the variable is set it wins, which frees the child's
// expectation from the file name it is meant to check.
QString ExpectedApplicationName() {
    // A renamed copy of this program is told its name (captionsFollowRenamedExecutable).
    return qEnvironmentVariable("OVRANO_TEST_EXPECTED_NAME",
                                QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

// Searches the whole tree below the dialog by object name. The result is null if the name is
// missing or belongs to another kind of widget, and the callers use it without a check, so
// renaming a field breaks them.
QLineEdit* EditOf(const QWidget* dialog, const char* name) {
    return dialog->findChild<QLineEdit*>(QLatin1String(name));
}

// Finds a button by object name whether it shows or not, which is how the tests get at the cancel
// button before a command makes it visible.
QPushButton* ButtonOf(const QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

// Drags `data` onto `target` and drops it there, as a file manager does; whether the drop was taken.
bool DragAndDrop(QWidget* target, const QMimeData& data) {
    // The position is in the target's own coordinates. Both events keep just a pointer to the
    // data, so the caller's QMimeData has to live until this function returns.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that refuses the enter event gets no drop, as in a real drag, so a false result can
    // come from either stage.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// An empty string stands both for a widget without an accessible interface and for one whose name
// is empty.
QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Qt keeps ownership of the interface, so callers must not delete it or use it after the object is
// gone. The result is null for an object that has none.
QAccessibleInterface* AccessibleOf(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// The ways of ending the dialog that closing_data lists. A new value needs a row there and a case
// in the switch of closing(), or that test would wait for a window that nothing closes.
enum class CloseBy { EnterInAppId, EnterInPath, Escape, CtrlQ, WindowManager, CloseCall };

// A face service that holds every request until Release(), or for 20 s at most, so that a dialog that
// waits for its exchanges fails the test instead of hanging it.
class HeldFaceService {
public:
    // Both routes are set up before the server starts, so no request can arrive without its
    // handler. The handlers wait in Hold() on the server's threads before they write a reply, and
    // a comparison answers 50, which the dialog shows as 50.00%.
    HeldFaceService() {
        m_server.Server().Post("/face/Check/checking",
                               [this](const httplib::Request&, httplib::Response& res) {
                                   Hold();
                                   res.set_content(R"({"face_id":"held"})", "application/json");
                               });
        m_server.Server().Get("/face/Match/match_compare",
                              [this](const httplib::Request&, httplib::Response& res) {
                                  Hold();
                                  res.set_content(R"({"similarity":50})", "application/json");
                              });
        m_server.Start();
    }
    // Wakes the waiting handlers before the members are destroyed, so that stopping m_server need
    // not sit out the rest of their 20 s when a test has failed early and returned without a
    // release.
    ~HeldFaceService() { Release(); }

    std::wstring BaseUrl() const { return AnsiToWide(m_server.Url("/")); }
    // Counts the requests waiting at this moment. A value still at 1 after the dialog has ended
    // its command shows that the client left without getting a reply.
    int Held() const {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    // Counts the requests that have arrived since the start and does not go down, so a test can
    // show that nothing more was sent after a certain point.
    int Received() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // Opens the gate for good: m_released is not set back, so later requests pass Hold() without
    // waiting. One call thus lets a comparison run through its second detection and its match
    // request.
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    // Runs on a server thread for the length of one request. Both counters rise under the lock
    // before the wait starts, so a test that sees Held() at 1 knows that the request has arrived
    // and is waiting.
    void Hold() {
        std::unique_lock lock(m_mutex);
        ++m_received;
        ++m_held;
        // The wait gives up the mutex, which lets Held(), Received() and Release() run meanwhile.
        // The predicate covers a release that came before the wait as well as a wake-up without
        // one. After 20 s the handler goes on and replies all the same.
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
        --m_held;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    int m_held = 0;
    int m_received = 0;
    HttpTestServer m_server; // last, so that it stops first
};

// Counts the paint events that a widget gets.
class PaintCounter : public QObject {
public:
    // The filter belongs to this object and Qt drops it when the counter is destroyed, so a
    // counter may go before the widget it watches.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        // False passes the event on, so the widget still paints itself; true would swallow the
        // very paint that is being counted.
        return false;
    }
};

} // namespace

} // namespace ovrano

// The macro specialises a Qt template and has to stand in the global namespace, which is why
// ovrano is closed and reopened around it. It has to come before the code that uses CloseBy as a
// test column.
Q_DECLARE_METATYPE(ovrano::CloseBy)

namespace ovrano {

// QtTest runs the slots in the order of their declaration, with init() and cleanup() around each
// data row. A test makes its ModalAnswerer before the action that opens a modal window, because
// that action returns only once the window is answered. OpenDialog then gives a shown dialog, and
// the test reads back the widgets, the windows seen, the requests recorded and config.ini. The
// scripted service is shared by the whole run, while the temporary folder lives for one row.
class OvranoDemoDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void controls_data();
    void controls();
    void dialogFrame();
    void tabOrder();
    void closing_data();
    void closing();
    void enterPressesFocusedButton();
    void loadsSavedCredentials();
    void compare_data();
    void compare();
    void choosePicture2WithEmptyCredentials();
    void cancelledChooser_data();
    void cancelledChooser();
    void aboutFromContextMenu();
    void runShowsDialogUntilClosed();
    void terminationSignalClosesAndSaves_data();
    void terminationSignalClosesAndSaves();
    void captionsFollowRenamedExecutable();
    void staysPaintedAndDeafWhileBusy();
    void closingWhileBusyAbandonsTheCommand_data();
    void closingWhileBusyAbandonsTheCommand();
    void withoutDisplaySaysSoInOneLine();

    void additionsBesideTheTable();
    void pictureAreaTakesTheRoom();
    void accessibleNames();
    void aboutFromF1();
    void failedSaveIsShown();
    void installedCopyKeepsSettingsInTheUserFolder();
    void chooserOpensInTheLastFolder();
    void firstChooserOpensInThePicturesFolder();
    void drops_data();
    void drops();
    void twoFilesFillBothPictures();
    void faceAndResultShown();
    void cancelDuringHeldReply_data();
    void cancelDuringHeldReply();
    void screenReaderFollowsACommand_data();
    void screenReaderFollowsACommand();
    void helpAndVersionOpenNoWindow_data();
    void helpAndVersionOpenNoWindow();
    void verdictWhenChosen_data();
    void verdictWhenChosen();

private:
    // Against the scripted service, or the one at baseUrl.
    std::unique_ptr<OvranoDemoDialog> OpenDialog(std::optional<std::wstring> baseUrl = std::nullopt,
                                                 std::optional<ConfigLocation> config = std::nullopt);
    // Types credentials and the paths of two pictures into a fresh dialog.
    void FillIn(OvranoDemoDialog& dialog, const QString& appId, const QString& appKey);
    // Valid between init() and cleanup(), as m_temp is null outside them. It just joins the names;
    // a subfolder in the name has to be made by the test.
    QString TempFile(const QString& name) const { return m_temp->filePath(name); }
    QString WritePicture(const QString& name, const char* format, QSize size = QSize(8, 8)) const;
    QByteArray ReadConfig() const;

    QString m_configPath;
    // Empty when no config.ini was there before the run, which is not the same as a file without
    // contents: the first must leave no file behind, the second must be written back.
    std::optional<QByteArray> m_savedConfig;
    // Made anew for each row and deleted with its contents, so pictures, keys and folders of one
    // row cannot reach the next.
    std::unique_ptr<QTemporaryDir> m_temp;
    // One server for the whole run; init() clears it, so that the requests a test counts are its
    // own.
    std::unique_ptr<ScriptedFaceService> m_service;
};

// Runs once, before the first init(), which deletes config.ini: a file that is already there has
// to be read here or it would be lost. A failure in this function makes QtTest skip the tests.
void OvranoDemoDialogTest::initTestCase() {
    m_configPath = QCoreApplication::applicationDirPath() + QStringLiteral("/config.ini");
    // The tests read and write m_configPath directly, so the run has to end here if the program
    // would look for its settings somewhere else.
    QCOMPARE(QString::fromStdString(LocateConfig(DefaultFileSystem()).path), m_configPath);
    if (QFile file(m_configPath); file.open(QIODevice::ReadOnly)) {
        m_savedConfig = file.readAll();
    }
    // Comparisons always succeed; each compare case queues the detections it expects.
    m_service = std::make_unique<ScriptedFaceService>(ServiceReply{200, R"({"face_id":"face"})"},
                                                      ServiceReply{200, R"({"similarity": 87.456})"});
    // OpenDialog hands its dialogs the address itself; the variable serves code that reads the
    // environment, and the child programs that the tests start inherit it.
    qputenv("OVRANO_SERVICE_URL", QByteArray::fromStdString(m_service->BaseUrl()));
    // A proxy set in the user's session could otherwise take the requests that are meant for
    // 127.0.0.1.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    // No session bus: the user key goes to the test's own data folder, never into the keyring of the
    // user who runs the tests.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
}

// Runs before each data row, not once for each test function, so a row cannot see what the row
// before it saved.
void OvranoDemoDialogTest::init() {
    QFile::remove(m_configPath);
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    // The folder is named here but not made. It has to be set before a dialog exists, as the
    // dialog reads its saved credentials when it opens.
    qputenv("XDG_DATA_HOME", QFile::encodeName(TempFile(QStringLiteral("data"))));
    m_service->Clear();
}

// QtTest calls this after a failed test too. The dialogs are locals of the tests and gone by now,
// so a save made while one is destroyed cannot put the file back after it is removed.
void OvranoDemoDialogTest::cleanup() {
    QFile::remove(m_configPath);
    m_temp.reset();
}

// Writes the user's own file back. If there was none, nothing is left to do, since the last
// cleanup() has already removed the file of the tests.
void OvranoDemoDialogTest::cleanupTestCase() {
    if (m_savedConfig) {
        QFile file(m_configPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*m_savedConfig);
    }
}

// Gives back a dialog that is shown and, where the platform allows it, active. Without a base URL
// it talks to the scripted service; without a location the dialog finds config.ini by itself.
std::unique_ptr<OvranoDemoDialog> OvranoDemoDialogTest::OpenDialog(std::optional<std::wstring> baseUrl,
                                                                   std::optional<ConfigLocation> config) {
    const ServiceTarget service{baseUrl.value_or(AnsiToWide(m_service->BaseUrl()))};
    // The shorter constructor is used unless a location is given, so that most tests run the
    // dialog's own search for its settings instead of a path handed in.
    auto dialog = config ? std::make_unique<OvranoDemoDialog>(service, *config)
                         : std::make_unique<OvranoDemoDialog>(service);
    dialog->show();
    dialog->activateWindow();
    // QApplication::focusWidget() gives null until a window is active, so the focus tests need
    // this wait. A time-out is just a warning, because tests that send events straight to a widget
    // can do without it.
    if (!QTest::qWaitForWindowActive(dialog.get())) {
        qWarning("the dialog did not become the active window");
    }
    return dialog;
}

// Writes a small colour gradient and gives back its full path. The format argument decides the
// encoding, not the file name, so a BMP can lie under the name face.gif.txt. A subfolder in the
// name has to exist.
QString OvranoDemoDialogTest::WritePicture(const QString& name, const char* format, QSize size) const {
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The remainder keeps the channels within 0 to 255: column 8 gives 240, column 9 gives
            // 270 % 256 = 14.
            image.setPixelColor(x, y, QColor(x * 30 % 256, y * 30 % 256, 120));
        }
    }
    const QString path = TempFile(name);
    // A warning is as far as this can go, since QVERIFY leaves a function with a bare return,
    // which does not fit one that returns a string.
    if (!image.save(path, format)) {
        qWarning("cannot write %s", qPrintable(path));
    }
    return path;
}

// An absent file and an empty one both give an empty array, which the tests take to mean that
// nothing has been saved yet.
QByteArray OvranoDemoDialogTest::ReadConfig() const {
    QFile file(m_configPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each control of the main dialog as its template gives it: kind, text, and rectangle in dialog units.
// Written out here rather than taken from the dialog's own table, so that a wrong entry there fails.
void OvranoDemoDialogTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<QRect>("dlu");

    // Turns the plain literals into the column types. The text goes through UTF-8 because the
    // captions are Chinese, while object names and class names are ASCII; the id just names the
    // row in the test output.
    const auto row = [](const char* id, const char* name, const char* kind, const char* text, bool masked,
                        QRect dlu) {
        QTest::newRow(id) << QString::fromLatin1(name) << QString::fromLatin1(kind) << QString::fromUtf8(text)
                          << masked << dlu;
    };
    row("1001 app_id", "appIdEdit", "QLineEdit", "", false, QRect(53, 11, 193, 13));
    row("1002 app_key", "appKeyEdit", "QLineEdit", "", true, QRect(53, 33, 193, 13));
    row("app_id label", "appIdLabel", "QLabel", "app_id:", false, QRect(17, 13, 29, 13));
    row("app_key label", "appKeyLabel", "QLabel", "app_key:", false, QRect(17, 34, 34, 13));
    row("1008 path 1", "path1Edit", "QLineEdit", "", false, QRect(53, 57, 194, 13));
    row("1009 path 2", "path2Edit", "QLineEdit", "", false, QRect(53, 78, 195, 13));
    row("1010 compare", "compareButton", "QPushButton", "比对", false, QRect(12, 100, 39, 13));
    row("1011 choose 1", "choosePicture1Button", "QPushButton", "选图1", false, QRect(12, 56, 39, 13));
    row("1012 choose 2", "choosePicture2Button", "QPushButton", "选图2", false, QRect(12, 77, 39, 13));
}

// Takes one row of the table, finds the control by its object name and compares place, class, text
// and focus behaviour with it. The shared checks come first and those of one kind of control
// follow in the branches.
void OvranoDemoDialogTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, masked);
    QFETCH(QRect, dlu);

    const auto dialog = OpenDialog();
    // The units depend on the font that this machine uses, so the expected pixels are worked out
    // at run time instead of being fixed in the table.
    const DialogBaseUnits units = dialog->BaseUnits();
    // With a unit of zero the expected rectangles would shrink to nothing and the comparison would
    // tell little.
    QVERIFY(units.x > 0 && units.y > 0);
    // A dialog unit is a quarter of the font's average character width across and an eighth of its line
    // height down, rounded to the nearest pixel.
    const auto pixels = [](int dlu, int base, int parts) { return (dlu * base + parts / 2) / parts; };
    // Adding half the divisor before the integer division rounds to the nearest pixel. With units
    // of 7 by 16 the app_id field starts at (53 * 7 + 2) / 4 = 93 and is (13 * 16 + 4) / 8 = 26
    // high. Width and height are converted by themselves, not as the difference of two rounded
    // edges.
    const QRect expected(pixels(dlu.x(), units.x, 4), pixels(dlu.y(), units.y, 8),
                         pixels(dlu.width(), units.x, 4), pixels(dlu.height(), units.y, 8));

    QWidget* control = dialog->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), expected);
    // The exact class name is compared, so a subclass with its own Q_OBJECT would fail although
    // the casts below would accept it.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QVERIFY(control->isVisible());
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(edit->text(), text);
        QCOMPARE(edit->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        // A default or auto-default button would take the Enter typed in a field, which has to
        // close the dialog instead (see closing).
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    } else {
        // The class check above leaves QLabel as the one kind that can get here, so the cast does
        // not give null.
        QCOMPARE(qobject_cast<QLabel*>(control)->text(), text);
        QCOMPARE(control->focusPolicy(), Qt::NoFocus);
    }
}

void OvranoDemoDialogTest::dialogFrame() {
    const auto dialog = OpenDialog();
    const DialogBaseUnits units = dialog->BaseUnits();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("OvranoDemo"));
    // The table's height; its width and the picture area's beside it.
    const QSize size(DluToPixelsX(kMainDialogWithPicturesCx, units),
                     DluToPixelsY(kMainDialogLayout.cy, units));
    QCOMPARE(dialog->size(), size);
    // Resizable, down to the table's height and a narrower picture area.
    QVERIFY(dialog->minimumSize().width() < size.width());
    QCOMPARE(dialog->minimumSize().height(), size.height());
    // QWIDGETSIZE_MAX is Qt's value for a widget without a maximum, so this shows that no upper
    // limit was set in either direction.
    QCOMPARE(dialog->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(dialog->findChildren<QPushButton*>().size(), 4); // with the cancel button

    const QList<QSize> iconSizes = dialog->windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(256, 256)));

    // manhattanLength adds the two distances: 25 across and 20 down make 45 and fail. The margin
    // leaves room for rounding and for a window frame.
    const QPoint offCentre = dialog->geometry().center() - dialog->screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() < 40, "the dialog is not centred on the screen");
}

void OvranoDemoDialogTest::tabOrder() {
    // The template's order, 1001, 1002, 1008, 1009, 1010, 1011, 1012: the labels are no tab stops.
    const QStringList tabStops = {"appIdEdit",     "appKeyEdit",           "path1Edit",           "path2Edit",
                                  "compareButton", "choosePicture1Button", "choosePicture2Button"};
    const auto dialog = OpenDialog();
    // The first focus arrives after the window has become active, so this waits for it. The cast
    // gives both sides of the comparison the same pointer type.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(EditOf(dialog.get(), "appIdEdit")));
    // Starts at 1 because the focus already lies on stop 0. The seventh Tab gives 7 % 7 = 0, back
    // to app_id, which shows that neither the hidden cancel button nor the result line has slipped
    // into the ring.
    for (qsizetype i = 1; i <= tabStops.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), tabStops[i % tabStops.size()]);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), tabStops.last());
}

// Enter in a field accepts the dialog and the other ways reject it. The saved credentials are
// expected to be the same for both results.
void OvranoDemoDialogTest::closing_data() {
    QTest::addColumn<CloseBy>("closeBy");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter in app_id") << CloseBy::EnterInAppId << int(QDialog::Accepted);
    QTest::newRow("Enter in a path field") << CloseBy::EnterInPath << int(QDialog::Accepted);
    QTest::newRow("Escape") << CloseBy::Escape << int(QDialog::Rejected);
    QTest::newRow("Ctrl+Q") << CloseBy::CtrlQ << int(QDialog::Rejected);
    QTest::newRow("window manager's close") << CloseBy::WindowManager << int(QDialog::Rejected);
    QTest::newRow("close()") << CloseBy::CloseCall << int(QDialog::Rejected);
}

// Types credentials, ends the dialog in the way of the row and reads the settings file back.
// Afterwards it plants other contents in the file to find out whether a later step writes again.
void OvranoDemoDialogTest::closing() {
    QFETCH(CloseBy, closeBy);
    QFETCH(int, result);

    auto dialog = OpenDialog();
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), QStringLiteral("my-app"));
    QTest::keyClicks(EditOf(dialog.get(), "appKeyEdit"), QStringLiteral("s3cret key"));
    // Typing alone must not save. If it did, the check after closing could pass without closing
    // having written anything.
    QVERIFY(ReadConfig().isEmpty());

    // The keys go to a field rather than to the dialog, as they do for a user, so the field has to
    // let them through. Different fields are used to show that the place of the focus makes no
    // difference.
    switch (closeBy) {
    case CloseBy::EnterInAppId:
        QTest::keyClick(EditOf(dialog.get(), "appIdEdit"), Qt::Key_Return);
        break;
    case CloseBy::EnterInPath:
        // The keypad's Enter is a key code of its own and carries the keypad modifier, so it is
        // tried apart from Return.
        QTest::keyClick(EditOf(dialog.get(), "path2Edit"), Qt::Key_Enter, Qt::KeypadModifier);
        break;
    case CloseBy::Escape:
        QTest::keyClick(EditOf(dialog.get(), "appKeyEdit"), Qt::Key_Escape);
        break;
    case CloseBy::CtrlQ:
        QTest::keyClick(EditOf(dialog.get(), "path1Edit"), Qt::Key_Q, Qt::ControlModifier);
        break;
    case CloseBy::WindowManager: {
        QCloseEvent close;
        // Sent to the native window object, the road that a click on the title bar's button takes,
        // whereas close() below starts at the widget.
        QApplication::sendEvent(dialog->windowHandle(), &close);
        break;
    }
    case CloseBy::CloseCall:
        dialog->close();
        break;
    }

    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), result);
    const Credentials saved = ReadCredentials(m_configPath.toStdString(), DefaultFileSystem());
    QCOMPARE(QString::fromStdWString(saved.appId), QStringLiteral("my-app"));
    QCOMPARE(QString::fromStdWString(saved.appKey), QStringLiteral("s3cret key"));
    // ReadCredentials has just given the key back readable, so this looks at the raw bytes of the
    // file instead.
    QVERIFY2(!ReadConfig().contains("s3cret"), "the key is stored in the clear");

    // Saved once: neither a second end nor the destruction writes again.
    const QByteArray later = "[AppInfo]\r\napp_id=changed later\r\n";
    {
        // The planted contents differ from what the dialog would write, so a second save could not
        // go unseen.
        QFile file(m_configPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(later);
    }
    // Ends a dialog that has ended already, then destroys it; after both steps the planted file
    // has to be there byte for byte.
    dialog->reject();
    dialog.reset();
    QCOMPARE(ReadConfig(), later);
}

// Enter means two things: in a field it closes the dialog, on a focused button it presses that
// button. The unwritten settings file shows that the dialog did not close along the way.
void OvranoDemoDialogTest::enterPressesFocusedButton() {
    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QPushButton* choose2 = ButtonOf(dialog.get(), "choosePicture2Button");
    choose2->setFocus();
    QTest::keyClick(choose2, Qt::Key_Return);

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].kind, QStringLiteral("QFileDialog"));
    QVERIFY(dialog->isVisible());
    QVERIFY(!choose2->isDefault());
    QVERIFY(ReadConfig().isEmpty());
}

void OvranoDemoDialogTest::loadsSavedCredentials() {
    // Written before the dialog is opened, as the fields are filled while it opens.
    WriteCredentials(m_configPath.toStdString(), {L"id-42", L"key-42"}, DefaultFileSystem());
    ModalAnswerer answerer;
    answerer.onFileDialog = ModalAnswerer::Choose(WritePicture(QStringLiteral("face.bmp"), "BMP"));
    const auto dialog = OpenDialog();
    QCOMPARE(EditOf(dialog.get(), "appIdEdit")->text(), QStringLiteral("id-42"));
    QCOMPARE(EditOf(dialog.get(), "appKeyEdit")->text(), QStringLiteral("key-42"));

    // Choosing picture 2 sends the credentials as typed since, without checking them first.
    QTest::keyClick(EditOf(dialog.get(), "appIdEdit"), Qt::Key_End);
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), QStringLiteral("-typed"));
    // An empty key would stop a command that checks the credentials first. Here the request goes
    // out with an empty app_key.
    EditOf(dialog.get(), "appKeyEdit")->clear();
    QTest::mouseClick(ButtonOf(dialog.get(), "choosePicture2Button"), Qt::LeftButton);
    QTRY_VERIFY(!dialog->IsBusy());
    const std::vector<ServiceRequest> requests = m_service->Requests();
    QCOMPARE(int(requests.size()), 1);
    // The picture follows img= in the body, so just the start is compared and the failure message
    // is cut to 60 characters.
    QVERIFY2(requests[0].body.starts_with("app_id=id-42-typed&app_key=&img="),
             requests[0].body.substr(0, 60).c_str());
}

void OvranoDemoDialogTest::compare_data() {
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("appKey");
    QTest::addColumn<QString>("path1"); // file name in the test's folder, or empty
    QTest::addColumn<QString>("path2");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<int>("requests");

    // The service answers 87.456 and the box rounds it to two places, 87.46. The three requests
    // are a detection for each picture and then the match.
    QTest::newRow("full comparison") << "id"
                                     << "key"
                                     << "one.bmp"
                                     << "two.png"
                                     << "\n 相似度:87.46%" << QMessageBox::Warning << 3;
    // A different message without an icon, and no request: the paths are checked before anything
    // is sent.
    QTest::newRow("empty path 2") << "id"
                                  << "key"
                                  << "one.bmp"
                                  << ""
                                  << "路径不可为空" << QMessageBox::NoIcon << 0;
    QTest::newRow("empty credentials") << ""
                                       << ""
                                       << "one.bmp"
                                       << "two.png"
                                       << "app_id 和 app_key 不能为空!\n"
                                       << QMessageBox::Warning << 0;
    // The text file cannot be read as a picture, and this row expects the message about size for
    // it. Picture 2 is good, yet no detection is sent for it either.
    QTest::newRow("picture 1 is not a picture") << "id"
                                                << "key"
                                                << "notes.txt"
                                                << "two.png"
                                                << "图片太大, 请选择小于3M的图片!\n"
                                                << QMessageBox::Warning << 0;
}

// Fills in the four fields, presses the compare button and checks the one message box, the
// requests that led to it and the state the dialog is left in.
void OvranoDemoDialogTest::compare() {
    QFETCH(QString, appId);
    QFETCH(QString, appKey);
    QFETCH(QString, path1);
    QFETCH(QString, path2);
    QFETCH(QString, message);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(int, requests);

    WritePicture(QStringLiteral("one.bmp"), "BMP");
    WritePicture(QStringLiteral("two.png"), "PNG");
    {
        QFile notes(TempFile(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture\n");
    }
    // An empty name has to stay an empty field; TempFile would turn it into the path of the folder
    // itself.
    const QString field1 = path1.isEmpty() ? QString() : TempFile(path1);
    const QString field2 = path2.isEmpty() ? QString() : TempFile(path2);

    // The replies are handed out in the order they are queued, so face-1 belongs to picture 1.
    // Rows that send nothing leave both unused.
    m_service->QueueDetection({200, R"({"face_id":"face-1"})"});
    m_service->QueueDetection({200, R"({"face_id":"face-2"})"});
    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), appId);
    QTest::keyClicks(EditOf(dialog.get(), "appKeyEdit"), appKey);
    QTest::keyClicks(EditOf(dialog.get(), "path1Edit"), field1);
    QTest::keyClicks(EditOf(dialog.get(), "path2Edit"), field2);
    QTest::mouseClick(ButtonOf(dialog.get(), "compareButton"), Qt::LeftButton);

    // The requests run while the event loop turns, so the box comes some time after the click. The
    // answerer closes it and keeps a record, which the checks below read.
    QTRY_COMPARE(answerer.seen.size(), 1);
    const SeenWindow& box = answerer.seen[0];
    QCOMPARE(box.kind, QStringLiteral("QMessageBox"));
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, icon);
    // Qt's own button in Chinese beside the program's texts, whatever the locale (C.UTF-8 here).
    QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
    QCOMPARE(box.title, ExpectedApplicationName());
    QCOMPARE(box.parent, static_cast<QWidget*>(dialog.get()));
    // The cursor was noted while the box was open; the next check shows that it stays away
    // afterwards as well.
    QVERIFY2(!box.busyCursor, "the wait cursor shows over a message box");
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    const std::vector<ServiceRequest> received = m_service->Requests();
    QCOMPARE(int(received.size()), requests);
    // The three requests come in a fixed order. The middle of the match address is left out of the
    // comparison and its end is checked, where face_id1 must carry the reply for picture 1 and
    // face_id2 that for picture 2.
    if (requests == 3) {
        QCOMPARE(received[0].method + " " + received[0].target, std::string("POST /face/Check/checking"));
        QCOMPARE(received[1].method + " " + received[1].target, std::string("POST /face/Check/checking"));
        QCOMPARE(received[2].method, std::string("GET"));
        QVERIFY2(received[2].target.starts_with("/face/Match/match_compare?") &&
                     received[2].target.ends_with("&face_id1=face-1&face_id2=face-2"),
                 received[2].target.c_str());
    }
    QCOMPARE(EditOf(dialog.get(), "path1Edit")->text(), field1);
    QCOMPARE(EditOf(dialog.get(), "path2Edit")->text(), field2);
    QVERIFY(dialog->isVisible());
}

// Opens the chooser for picture 2 with both credentials empty. The answerer's handler looks at the
// chooser while it is open and then picks a file, and the request that follows shows that this
// road does not check the credentials.
void OvranoDemoDialogTest::choosePicture2WithEmptyCredentials() {
    const QString chosen = WritePicture(QStringLiteral("IMG_1.JPG"), "JPG");
    WritePicture(QStringLiteral("face.png"), "PNG");
    WritePicture(QStringLiteral("face.bmp"), "BMP");
    // Real picture data under a name that ends in .txt: the chooser goes by the name and has to
    // leave it out.
    WritePicture(QStringLiteral("face.gif.txt"), "BMP");
    WritePicture(QStringLiteral("photo.jpeg"), "JPG");
    QVERIFY(QDir(m_temp->path()).mkdir(QStringLiteral("folder")));

    QStringList offered;
    QStringList allEntry;
    ModalAnswerer answerer;
    // Runs while the chooser is open, inside the click further down. It fills the lists above by
    // reference, so they are complete once the click returns.
    answerer.onFileDialog = [&](QFileDialog* chooser) {
        // Takes the second filter apart: the part behind the bracket, less the closing bracket,
        // split at the spaces. "Name (*.a *.b)" gives *.a and *.b.
        allEntry = chooser->nameFilters().value(1).section(u'(', 1).chopped(1).split(u' ');
        chooser->setDirectory(m_temp->path());
        // listView is the object name inside Qt's own file dialog; a native chooser of the desktop
        // would have no such child.
        auto* list = chooser->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(list != nullptr);
        // The file model reads the folder in the background, so the rows have to be waited for.
        // The five are four pictures and the folder; face.gif.txt does not appear.
        QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 5);
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            // A file dialog can show entries that its filter greys out, so just those that can be
            // picked are counted as offered.
            if (index.flags() & Qt::ItemIsEnabled) {
                offered.append(index.data().toString());
            }
        }
        ModalAnswerer::Choose(chosen)(chooser);
    };
    const auto dialog = OpenDialog();
    QTest::mouseClick(ButtonOf(dialog.get(), "choosePicture2Button"), Qt::LeftButton);

    // The path is entered when the detection has been answered, which is after the chooser has
    // closed.
    QTRY_COMPARE(EditOf(dialog.get(), "path2Edit")->text(), chosen);
    QCOMPARE(answerer.seen.size(), 1);
    const SeenWindow& chooser = answerer.seen[0];
    QCOMPARE(chooser.kind, QStringLiteral("QFileDialog"));
    QCOMPARE(chooser.title, QStringLiteral("请选择人物头像"));
    QCOMPARE(chooser.items, (QStringList{"(*.jpg;*.png;*.bmp)", "所有支持的图片"}));
    // The entry of all supported pictures names every extension the payload reads.
    QStringList everyExtension;
    for (const char* extension : PictureFileExtensions()) {
        everyExtension << QStringLiteral("*.") + QLatin1String(extension);
    }
    QCOMPARE(allEntry, everyExtension);
    QVERIFY2(chooser.buttons.contains(QStringLiteral("打开(&O)")) &&
                 chooser.buttons.contains(QStringLiteral("取消")),
             qPrintable(chooser.buttons.join(u',')));
    QCOMPARE(chooser.parent, static_cast<QWidget*>(dialog.get()));
    // Sorting makes the comparison independent of the order in the view. Upper case sorts before
    // lower case, so IMG_1.JPG stands first. photo.jpeg is expected as well, although the text of
    // the first filter does not name its extension.
    offered.sort();
    QCOMPARE(offered, (QStringList{"IMG_1.JPG", "face.bmp", "face.png", "folder", "photo.jpeg"}));

    QCOMPARE(EditOf(dialog.get(), "path2Edit")->text(), chosen);
    QCOMPARE(EditOf(dialog.get(), "path1Edit")->text(), QString());
    const std::vector<ServiceRequest> requests = m_service->Requests();
    QCOMPARE(int(requests.size()), 1);
    QVERIFY(requests[0].body.starts_with("app_id=&app_key=&img="));
}

void OvranoDemoDialogTest::cancelledChooser_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::newRow("picture 1") << "choosePicture1Button"
                               << "path1Edit";
    QTest::newRow("picture 2") << "choosePicture2Button"
                               << "path2Edit";
}

// No handler is set for the file dialog, so the chooser closes without a choice. The path that was
// there has to stay and no request may be sent.
void OvranoDemoDialogTest::cancelledChooser() {
    QFETCH(QString, button);
    QFETCH(QString, field);

    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    // Picture 1's command checks the credentials before it opens the chooser, so without these two
    // its row would get a message box instead.
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), QStringLiteral("id"));
    QTest::keyClicks(EditOf(dialog.get(), "appKeyEdit"), QStringLiteral("key"));
    QLineEdit* pathEdit = dialog->findChild<QLineEdit*>(field);
    QTest::keyClicks(pathEdit, QStringLiteral("/keep/me.jpg"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].kind, QStringLiteral("QFileDialog"));
    QVERIFY(!dialog->IsBusy());
    QCOMPARE(pathEdit->text(), QStringLiteral("/keep/me.jpg"));
    QVERIFY(m_service->Requests().empty());
}

void OvranoDemoDialogTest::aboutFromContextMenu() {
    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    // Typed text shows later that the dialog is still the same one and has not been loaded anew.
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), QStringLiteral("typed"));
    // Through the window, as the window system delivers it, so that Qt makes the context menu event.
    QTest::mouseClick(dialog->windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(4, 4));

    // Two windows in a row: the menu, whose entry the answerer picks, and the About box which that
    // entry opens.
    QCOMPARE(answerer.seen.size(), 2);
    const SeenWindow& menu = answerer.seen[0];
    QCOMPARE(menu.kind, QStringLiteral("QMenu"));
    QCOMPARE(menu.items, (QStringList{"-", "关于 OvranoDemo(&A)..."}));
    const SeenWindow& about = answerer.seen[1];
    QCOMPARE(about.kind, QStringLiteral("AboutDialog"));
    QCOMPARE(about.title, QStringLiteral("关于 OvranoDemo"));
    // The start is compared as one piece and ends with the address of the service in use, which is
    // known only at run time.
    QVERIFY2(about.text.startsWith(QStringLiteral("OvranoDemo，1.0 版|版本 1.0.0.1\n人脸比对服务：") +
                                   QString::fromStdString(m_service->BaseUrl()) + QLatin1Char('\n')),
             qPrintable(about.text));
    QVERIFY2(about.text.contains(QStringLiteral("尚未选定许可")) &&
                 about.text.contains(QStringLiteral("LGPL-3.0")),
             qPrintable(about.text));
    // Every library the program links, with its licence.
    for (const char* library :
         {"libcurl（curl 许可）", "libsodium（ISC）", "cJSON（MIT）", "libpng（libpng 许可）",
          "libwebp（BSD-3-Clause）", "libheif（LGPL-3.0-or-later）", "giflib（MIT）",
          "libtiff（libtiff 许可）", "libsecret（LGPL-2.1-or-later）"}) {
        QVERIFY2(about.text.contains(QString::fromUtf8(library)), library);
    }
    QVERIFY(about.hasIcon);
    QCOMPARE(about.defaultButtons, QStringList{QStringLiteral("确定")});
    QCOMPARE(about.parent, static_cast<QWidget*>(dialog.get()));

    QVERIFY(dialog->isVisible());
    QCOMPARE(EditOf(dialog.get(), "appIdEdit")->text(), QStringLiteral("typed"));
    // Neither opening nor closing the About box counts as an end of the dialog, so nothing has
    // been saved.
    QVERIFY(ReadConfig().isEmpty());
}

void OvranoDemoDialogTest::runShowsDialogUntilClosed() {
    ModalAnswerer answerer;
    // Run() does not return until its dialog closes, so the user's part has to be played from
    // inside. The handler gets the dialog that Run() opened and ends it with Return.
    answerer.onMainDialog = [](OvranoDemoDialog* dialog) {
        QTest::keyClicks(EditOf(dialog, "appIdEdit"), QStringLiteral("from-start"));
        QTest::keyClicks(EditOf(dialog, "appKeyEdit"), QStringLiteral("key-start"));
        QTest::keyClick(EditOf(dialog, "appIdEdit"), Qt::Key_Return);
    };
    // Main() creates an OvranoDemoApp, so the global application object can be cast to it. A
    // runner with a plain QApplication would fail here.
    auto* app = dynamic_cast<OvranoDemoApp*>(qApp);
    QVERIFY(app != nullptr);
    QCOMPARE(app->Run(), 0);

    const Credentials saved = ReadCredentials(m_configPath.toStdString(), DefaultFileSystem());
    QCOMPARE(QString::fromStdWString(saved.appId), QStringLiteral("from-start"));
    QCOMPARE(QString::fromStdWString(saved.appKey), QStringLiteral("key-start"));
    // Hidden top-level widgets may remain; what counts is that none of them is still on the
    // screen.
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        QVERIFY2(!window->isVisible(), qPrintable(window->metaObject()->className()));
    }
}

void OvranoDemoDialogTest::terminationSignalClosesAndSaves_data() {
    QTest::addColumn<bool>("menuOpen");
    QTest::newRow("message box open") << false;
    QTest::newRow("context menu open") << true;
}

// Ends the program by SIGTERM while another window of its own is open. That window's event loop
// runs inside the dialog's, and both have to end before Run() can return 0 with the credentials
// saved.
void OvranoDemoDialogTest::terminationSignalClosesAndSaves() {
    QFETCH(bool, menuOpen);
    ModalAnswerer answerer;
    answerer.onMainDialog = [menuOpen](OvranoDemoDialog* dialog) {
        QTest::keyClicks(EditOf(dialog, "appIdEdit"), QStringLiteral("signalled-id"));
        QTest::keyClicks(EditOf(dialog, "appKeyEdit"), QStringLiteral("signalled-key"));
        // A session may end while the program waits for the user in a window of its own.
        QTimer::singleShot(50, [] { std::raise(SIGTERM); });
        if (menuOpen) {
            const QPoint at = dialog->rect().center();
            // The event needs the point twice, in the dialog's coordinates for the widget and in
            // global ones for placing the menu.
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog->mapToGlobal(at));
            QApplication::sendEvent(dialog, &event);
        } else {
            dialog->ShowMessage({MessageKind::kApp, L"open while the session ends"});
        }
    };
    auto* app = dynamic_cast<OvranoDemoApp*>(qApp);
    QVERIFY(app != nullptr);
    QCOMPARE(app->Run(), 0);

    const Credentials saved = ReadCredentials(m_configPath.toStdString(), DefaultFileSystem());
    QCOMPARE(QString::fromStdWString(saved.appId), QStringLiteral("signalled-id"));
    QCOMPARE(QString::fromStdWString(saved.appKey), QStringLiteral("signalled-key"));
}

// Copies this test program under another name and runs two compare rows in it. They check the
// title of the message box, so they pass in the copy only if the program takes its name from the
// file.
void OvranoDemoDialogTest::captionsFollowRenamedExecutable() {
    // The copy contains this test too. If it were started without the two row names it would copy
    // and start itself again.
    if (qEnvironmentVariableIsSet("OVRANO_TEST_EXPECTED_NAME")) {
        QSKIP("already running as the renamed copy");
    }
    // The copy looks for config.ini in its own folder, here the temporary one, so it does not
    // touch the file of the running test. The .bin suffix must not show up in the title.
    const QString copy = TempFile(QStringLiteral("RenamedDemo.bin"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OVRANO_TEST_EXPECTED_NAME"), QStringLiteral("RenamedDemo"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // QtTest takes a function and a row in the form "function:row". Neither row sends a request,
    // which keeps the child quick.
    child.start(copy, {QStringLiteral("compare:empty path 2"), QStringLiteral("compare:empty credentials")});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The exit code covers what was run; the PASS lines show that these two rows were really among
    // it.
    QVERIFY2(output.contains("PASS   : ovrano::OvranoDemoDialogTest::compare(empty path 2)"),
             output.constData());
    QVERIFY2(output.contains("PASS   : ovrano::OvranoDemoDialogTest::compare(empty credentials)"),
             output.constData());
}

void OvranoDemoDialogTest::FillIn(OvranoDemoDialog& dialog, const QString& appId, const QString& appKey) {
    QTest::keyClicks(EditOf(&dialog, "appIdEdit"), appId);
    QTest::keyClicks(EditOf(&dialog, "appKeyEdit"), appKey);
    QTest::keyClicks(EditOf(&dialog, "path1Edit"), WritePicture(QStringLiteral("one.bmp"), "BMP"));
    QTest::keyClicks(EditOf(&dialog, "path2Edit"), WritePicture(QStringLiteral("two.png"), "PNG"));
}

// While the service keeps the exchange waiting, the window is still painted and shows the busy cursor;
// clicks and keys meanwhile are dropped, not replayed once the command ends.
void OvranoDemoDialogTest::staysPaintedAndDeafWhileBusy() {
    // Declared before the dialog and so destroyed after it, which means that the dialog's exchange
    // still has a server while the dialog is taken down.
    HeldFaceService held;
    ModalAnswerer answerer;
    const auto dialog = OpenDialog(held.BaseUrl());
    FillIn(*dialog, QStringLiteral("id"), QStringLiteral("key"));
    PaintCounter paints(dialog.get());
    QPushButton* compare = ButtonOf(dialog.get(), "compareButton");

    QTest::mouseClick(compare, Qt::LeftButton);
    // One request, not two: the second detection waits for the reply to the first.
    QTRY_COMPARE(held.Held(), 1);
    QVERIFY(dialog->IsBusy());
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Counted after the command has started, so that earlier paints do not help. update() just
    // asks for a paint, and the count rises only if the event loop is still turning.
    const int before = paints.count;
    dialog->update();
    QTRY_VERIFY(paints.count > before);

    // Played back later, the clicks would start more comparisons, the typing would change app_id
    // and Return would close the window. The checks after the release look for each of these.
    QTest::mouseClick(compare, Qt::LeftButton);
    QTest::mouseClick(compare, Qt::LeftButton);
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), QStringLiteral("typed"));
    QTest::keyClick(EditOf(dialog.get(), "appIdEdit"), Qt::Key_Return);
    QVERIFY(dialog->isVisible());
    held.Release();

    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].text, QStringLiteral("\n 相似度:50.00%"));
    QVERIFY(!answerer.seen[0].busyCursor);
    // Waits on purpose with nothing to wait for, to give input that was kept back the time to take
    // effect.
    QTest::qWait(300);
    QCOMPARE(answerer.seen.size(), 1);
    // Three requests are exactly one comparison; a replayed click would add more.
    QCOMPARE(held.Received(), 3);
    QCOMPARE(EditOf(dialog.get(), "appIdEdit")->text(), QStringLiteral("id"));
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->IsBusy());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Three of the four combinations. With both flags false nothing would end the command.
void OvranoDemoDialogTest::closingWhileBusyAbandonsTheCommand_data() {
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("window closed") << true << false;
    QTest::newRow("window closed and destroyed") << true << true;
    QTest::newRow("window destroyed while open") << false << true;
}

// Closing the window during an exchange ends the command at once: the credentials are saved, no
// further request goes out, and the reply that comes later shows nothing.
void OvranoDemoDialogTest::closingWhileBusyAbandonsTheCommand() {
    QFETCH(bool, closed);
    QFETCH(bool, destroyed);
    HeldFaceService held;
    ModalAnswerer answerer;
    auto dialog = OpenDialog(held.BaseUrl());
    FillIn(*dialog, QStringLiteral("busy-id"), QStringLiteral("busy-key"));
    QTest::mouseClick(ButtonOf(dialog.get(), "compareButton"), Qt::LeftButton);
    QTRY_COMPARE(held.Held(), 1);

    if (closed) {
        QCloseEvent close;
        // Sent to the native window, as the close button does it. Closing takes effect within this
        // call, so the next line can check it without waiting.
        QApplication::sendEvent(dialog->windowHandle(), &close);
        QVERIFY(!dialog->isVisible());
    }
    if (destroyed) {
        // Waits for the command's thread, which ends its exchange without waiting for the reply.
        dialog.reset();
        // The handler is still waiting in the service, so the dialog's thread has ended without
        // its reply.
        QCOMPARE(held.Held(), 1);
    } else {
        // The dialog lives on here, so nothing joins the thread for the test; it has to finish by
        // itself while the service still holds the request.
        QTRY_COMPARE(dialog->CommandThreads(), 0);
        QCOMPARE(held.Held(), 1);
    }
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The row that destroys the open dialog expects the same file: destruction saves when no close
    // came before it.
    const Credentials saved = ReadCredentials(m_configPath.toStdString(), DefaultFileSystem());
    QCOMPARE(QString::fromStdWString(saved.appId), QStringLiteral("busy-id"));
    QCOMPARE(QString::fromStdWString(saved.appKey), QStringLiteral("busy-key"));

    held.Release();
    // Gives the late reply time to arrive and, if the command were still alive, to open a box or
    // send the second detection.
    QTest::qWait(100);
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(held.Received(), 1);
}

// Runs the real program without a display and expects exit code 1, one line on standard error and
// nothing on standard output.
void OvranoDemoDialogTest::withoutDisplaySaysSoInOneLine() {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables go, so neither X11 nor Wayland can be reached. The platform is then set to
    // xcb, because one inherited from the test run, such as offscreen, would start without a
    // display.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OVRANO_DEMO_PATH), {});
    QVERIFY(program.waitForFinished(30000));
    const QByteArray err = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // A single line break means that the platform's own messages must not show up beside the
    // program's line.
    QCOMPARE(err.count('\n'), 1);
    // The line has to name what is missing and ovrano-compare, the other command that the user is
    // pointed to.
    QVERIFY2(err.contains("DISPLAY") && err.contains("ovrano-compare"), err.constData());
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

// The picture area, the status line and the cancel button sit where their table puts them, inside the
// window and clear of every control of the main table.
void OvranoDemoDialogTest::additionsBesideTheTable() {
    const auto dialog = OpenDialog();
    const DialogBaseUnits units = dialog->BaseUnits();
    // Converts the corner and the size separately, just as the controls test does for the main
    // table.
    const auto pixels = [units](const ControlPlace& place) {
        return QRect(DluToPixelsX(place.x, units), DluToPixelsY(place.y, units),
                     DluToPixelsX(place.cx, units), DluToPixelsY(place.cy, units));
    };
    for (const ControlPlace& added : kPictureAreaControls) {
        // Built from pointer and length, as the name is not a QString and nothing here promises a
        // terminating zero.
        const QString name = QString::fromLatin1(added.name.data(), qsizetype(added.name.size()));
        QWidget* control = dialog->findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, qPrintable(name));
        QCOMPARE(control->geometry(), pixels(added));
        QVERIFY2(dialog->rect().contains(control->geometry()), qPrintable(name));
        // The cancel button is reached with Tab while it shows, the result line is focused by a click for
        // copying; neither joins the template's tab order.
        const Qt::FocusPolicy focus = name == QLatin1String("cancelButton")  ? Qt::TabFocus
                                      : name == QLatin1String("resultLabel") ? Qt::ClickFocus
                                                                             : Qt::NoFocus;
        QCOMPARE(control->focusPolicy(), focus);
        // Checks each pair of an added and a kept control, so a wrong number in one table is found
        // even if that control lies within the window.
        for (const ControlPlace& kept : kMainDialogControls) {
            QVERIFY2(!pixels(kept).intersects(control->geometry()),
                     qPrintable(name + QStringLiteral(" covers ") + QLatin1String(kept.name.data())));
        }
    }
}

// A resized window gives the picture area what it gains or takes it from there; the table's controls
// and the tab order stay as they were.
void OvranoDemoDialogTest::pictureAreaTakesTheRoom() {
    const auto dialog = OpenDialog();
    // Gives the rectangles in the order of the table, which lets the checks below go by index and
    // compare two states of the window as whole lists.
    const auto geometries = [&](std::span<const ControlPlace> table) {
        QList<QRect> rects;
        for (const ControlPlace& place : table) {
            rects << dialog
                         ->findChild<QWidget*>(QLatin1String(place.name.data(), qsizetype(place.name.size())))
                         ->geometry();
        }
        return rects;
    };
    const QList<QRect> table = geometries(kMainDialogControls);
    const QList<QRect> area = geometries(kPictureAreaControls); // views, result, status, cancel
    const QSize opened = dialog->size();

    dialog->resize(opened + QSize(120, 60));
    QCOMPARE(geometries(kMainDialogControls), table);
    const QList<QRect> grown = geometries(kPictureAreaControls);
    // The 120 extra pixels of width are shared evenly and the 60 of height go to both views. View
    // 1 keeps its corner and grows by 60 each way; view 2 moves 60 to the right, so its right edge
    // moves by 120. The result line below moves down 60 and gets the full 120 in width. Status and
    // cancel stay where they are.
    QCOMPARE(grown[0], area[0].adjusted(0, 0, 60, 60));
    QCOMPARE(grown[1], area[1].adjusted(60, 0, 120, 60));
    QCOMPARE(grown[2], area[2].adjusted(0, 60, 120, 60));
    QCOMPARE(grown[3], area[3]);
    QCOMPARE(grown[4], area[4]);
    QVERIFY(dialog->rect().contains(grown[1]) && dialog->rect().contains(grown[2]));

    // A grown picture area gets sharper thumbnails once the resizing ends.
    const QString large = WritePicture(QStringLiteral("large.png"), "PNG", QSize(1200, 1200));
    // Tab below has to leave this field, as the thumbnail is loaded once the path has been
    // finished, not at each key.
    EditOf(dialog.get(), "path1Edit")->setFocus();
    QTest::keyClicks(EditOf(dialog.get(), "path1Edit"), large);
    QTest::keyClick(EditOf(dialog.get(), "path1Edit"), Qt::Key_Tab);
    auto* view = dialog->findChild<PictureView*>(QStringLiteral("picture1View"));
    QTRY_VERIFY(!view->Picture().isNull());
    const int before = view->Picture().width();
    dialog->resize(opened + QSize(400, 400));
    // Half as wide again is more than a rounding difference. The picture is 1200 pixels wide, so
    // there is detail enough to show.
    QTRY_VERIFY(view->Picture().width() > before * 3 / 2);

    // No smaller than the table with two small pictures beside it, which never overlap it.
    dialog->resize(100, 50);
    // A size below the minimum is raised to it by Qt, so the window ends at exactly its smallest.
    QCOMPARE(dialog->size(), dialog->minimumSize());
    const QList<QRect> shrunk = geometries(kPictureAreaControls);
    const int smallest = DluToPixelsX(kMinPictureCx, dialog->BaseUnits());
    // One pixel is allowed for, since the width is rounded from dialog units and then shared
    // between two views.
    QVERIFY(shrunk[0].width() >= smallest - 1 && shrunk[1].width() >= smallest - 1);
    QVERIFY(dialog->rect().contains(shrunk[1]));
    for (const QRect& kept : table) {
        QVERIFY(!kept.intersects(shrunk[0]) && !kept.intersects(shrunk[1]));
    }
}

// Every control speaks to a screen reader by a name, and the labels are their fields' buddies.
void OvranoDemoDialogTest::accessibleNames() {
    const auto dialog = OpenDialog();
    // The expected names are written out, as a name made up from the dialog's own data could be
    // wrong in both places.
    const std::pair<const char*, QString> names[] = {
        {"appIdEdit", "app_id"},
        {"appKeyEdit", "app_key"},
        {"appIdLabel", "app_id:"},
        {"appKeyLabel", "app_key:"},
        {"path1Edit", "图1路径"},
        {"path2Edit", "图2路径"},
        {"compareButton", "比对"},
        {"choosePicture1Button", "选图1"},
        {"choosePicture2Button", "选图2"},
        {"picture1View", "图1"},
        {"picture2View", "图2"},
        {"cancelButton", "取消"},
        // The result and the status are named by their text, empty for now (screenReaderFollowsACommand).
        {"resultLabel", ""},
        {"statusLabel", ""},
    };
    for (const auto& [object, name] : names) {
        QWidget* control = dialog->findChild<QWidget*>(QLatin1String(object));
        QVERIFY2(control != nullptr, object);
        QCOMPARE(AccessibleName(control), name);
    }
    // Goes over the dialog's direct children whether the list above names them or not, so a
    // control added later without a name fails here.
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName() != QLatin1String("resultLabel") &&
            child->objectName() != QLatin1String("statusLabel")) {
            QVERIFY2(!AccessibleName(child).isEmpty(), qPrintable(child->objectName()));
        }
    }
    // The name of this label changes with its text, so a fixed description says what the line is
    // about.
    QCOMPARE(AccessibleOf(dialog->findChild<QWidget*>(QStringLiteral("resultLabel")))
                 ->text(QAccessible::Description),
             QStringLiteral("比对结果"));
    for (const char* view : {"picture1View", "picture2View"}) {
        QCOMPARE(AccessibleOf(dialog->findChild<QWidget*>(QLatin1String(view)))->role(),
                 QAccessible::Graphic);
    }
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("appIdLabel"))->buddy(),
             static_cast<QWidget*>(EditOf(dialog.get(), "appIdEdit")));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("appKeyLabel"))->buddy(),
             static_cast<QWidget*>(EditOf(dialog.get(), "appKeyEdit")));
}

// F1 is sent to a field, where typing usually takes place, and still has to open the About box
// without closing the dialog.
void OvranoDemoDialogTest::aboutFromF1() {
    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QTest::keyClick(EditOf(dialog.get(), "path1Edit"), Qt::Key_F1);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].kind, QStringLiteral("AboutDialog"));
    QVERIFY(dialog->isVisible());
}

// A save that fails names the file and the system's reason, and the window closes all the same.
void OvranoDemoDialogTest::failedSaveIsShown() {
    {
        // A plain file stands where the path needs a folder. Unlike missing permissions, this
        // stops the save even for the superuser.
        QFile notAFolder(TempFile(QStringLiteral("file")));
        QVERIFY(notAFolder.open(QIODevice::WriteOnly));
    }
    const QString path = TempFile(QStringLiteral("file/OvranoDemo/config.ini"));
    ModalAnswerer answerer;
    // The second member, the file with defaults, stays empty, so just the path that cannot be
    // written is in play.
    const auto dialog = OpenDialog(std::nullopt, ConfigLocation{path.toStdString(), {}});
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), QStringLiteral("lost"));
    QTest::keyClick(EditOf(dialog.get(), "appIdEdit"), Qt::Key_Escape);

    // The message box comes up while the window is closing and the answerer dismisses it; the
    // window must still disappear afterwards.
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].kind, QStringLiteral("QMessageBox"));
    QCOMPARE(answerer.seen[0].text, QStringLiteral("设置未能保存到 ") + path);
    QCOMPARE(answerer.seen[0].detail, QString::fromLocal8Bit(std::strerror(ENOENT)));
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
}

// Where the executable's folder cannot be written: the file beside it gives the values until the user
// has a file of their own, which the first save makes.
void OvranoDemoDialogTest::installedCopyKeepsSettingsInTheUserFolder() {
    QVERIFY(QDir(m_temp->path()).mkpath(QStringLiteral("bin")));
    const QString defaults = TempFile(QStringLiteral("bin/config.ini"));
    // Has an app_id without a key and a section that the dialog does not save, so that a write to
    // this file would show in more than one place.
    const QByteArray site = "[AppInfo]\r\napp_id=site-id\r\napp_key=\r\n[Service]\r\nbase_url=http://x/\r\n";
    {
        QFile file(defaults);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(site);
    }
    // None of these folders exists yet. The first save has to make them.
    const QString user = TempFile(QStringLiteral("home/.config/OvranoDemo/config.ini"));
    const ConfigLocation location{user.toStdString(), defaults.toStdString()};
    {
        const auto dialog = OpenDialog(std::nullopt, location);
        // The user's file is missing, so the value comes from the file in bin. Just the key is
        // typed, and app_id is left as it was loaded.
        QCOMPARE(EditOf(dialog.get(), "appIdEdit")->text(), QStringLiteral("site-id"));
        QTest::keyClicks(EditOf(dialog.get(), "appKeyEdit"), QStringLiteral("mine"));
        dialog->accept();
    }
    QFile defaultsFile(defaults);
    QVERIFY(defaultsFile.open(QIODevice::ReadOnly));
    // Byte for byte as before: saving goes to the user's file and leaves the defaults alone.
    QCOMPARE(defaultsFile.readAll(), site);
    const Credentials saved = ReadCredentials(user.toStdString(), DefaultFileSystem());
    // The value taken from the defaults is saved along with the typed key, so the user's file is
    // complete by itself.
    QCOMPARE(saved.appId, std::wstring(L"site-id"));
    QCOMPARE(saved.appKey, std::wstring(L"mine"));

    // Both files exist now, and the user's has to win: the defaults still have an empty key.
    const auto again = OpenDialog(std::nullopt, location);
    QCOMPARE(EditOf(again.get(), "appKeyEdit")->text(), QStringLiteral("mine"));
}

// With no folder kept, the chooser opens in the user's pictures folder (XDG_PICTURES_DIR).
void OvranoDemoDialogTest::firstChooserOpensInThePicturesFolder() {
    const QString pictures = TempFile(QStringLiteral("Bilder"));
    QVERIFY(QDir().mkpath(pictures) && QDir().mkpath(TempFile(QStringLiteral("xdg"))));
    QFile dirs(TempFile(QStringLiteral("xdg/user-dirs.dirs")));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // The line has the form that the XDG tools write, with the path in quotes, which Qt reads to
    // find the pictures folder.
    dirs.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(pictures) + "\"\n");
    // Closing writes out the buffered line; before that a reader could find the file empty.
    dirs.close();
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(TempFile(QStringLiteral("xdg"))));
    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QTest::mouseClick(ButtonOf(dialog.get(), "choosePicture2Button"), Qt::LeftButton);
    // The click returns after the chooser has closed, so the variable can go back here, before a
    // failing check could leave the function. One that was not set comes back empty, which XDG
    // treats alike.
    qputenv("XDG_CONFIG_HOME", configHome);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].directory, pictures);
}

// The chooser opens where the last picture was chosen, in this run and the next, and fits the screen.
void OvranoDemoDialogTest::chooserOpensInTheLastFolder() {
    QVERIFY(QDir(m_temp->path()).mkpath(QStringLiteral("pictures")));
    const QString picture = WritePicture(QStringLiteral("pictures/face.png"), "PNG");
    {
        // A first run in a block of its own: dialog and answerer are gone before the second run
        // starts, so the folder can reach it just through what was saved.
        ModalAnswerer answerer;
        answerer.onFileDialog = ModalAnswerer::Choose(picture);
        const auto dialog = OpenDialog();
        QTest::mouseClick(ButtonOf(dialog.get(), "choosePicture2Button"), Qt::LeftButton);
        QTRY_COMPARE(EditOf(dialog.get(), "path2Edit")->text(), picture);
        const QSize room = dialog->screen()->availableGeometry().size();
        QVERIFY(answerer.seen[0].size.width() <= room.width() &&
                answerer.seen[0].size.height() <= room.height());
        // Ending the dialog writes the settings, and with them the folder of the chosen picture.
        dialog->accept();
    }
    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    // No handler is set this time; the chooser is opened just to see its folder and closes without
    // a choice.
    QTest::mouseClick(ButtonOf(dialog.get(), "choosePicture2Button"), Qt::LeftButton);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].directory, TempFile(QStringLiteral("pictures")));
}

void OvranoDemoDialogTest::drops_data() {
    QTest::addColumn<QString>("target");  // object name, or "" for the dialog itself
    QTest::addColumn<QString>("payload"); // urls, uri-text, plain, not-picture
    QTest::addColumn<int>("filled");      // the picture that takes the file, 0 for none

    QTest::newRow("file on path 1") << "path1Edit"
                                    << "urls" << 1;
    QTest::newRow("file on thumbnail 2") << "picture2View"
                                         << "urls" << 2;
    QTest::newRow("file on button 1") << "choosePicture1Button"
                                      << "urls" << 1;
    QTest::newRow("address as text on path 2") << "path2Edit"
                                               << "uri-text" << 2;
    QTest::newRow("plain text on path 1") << "path1Edit"
                                          << "plain" << 0;
    QTest::newRow("not a picture on path 2") << "path2Edit"
                                             << "not-picture" << 0;
    // A single file on the dialog itself does not say which picture it is meant for, so it is
    // refused. Two files are taken there, as twoFilesFillBothPictures shows.
    QTest::newRow("one file beside the fields") << ""
                                                << "urls" << 0;
}

// A dropped picture takes the chooser's road (the detection request, then the path); anything else is
// refused and nothing is pasted.
void OvranoDemoDialogTest::drops() {
    QFETCH(QString, target);
    QFETCH(QString, payload);
    QFETCH(int, filled);

    const QString picture = WritePicture(QStringLiteral("dropped.png"), "PNG");
    const QString notes = TempFile(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("text\n");
    }
    QMimeData data;
    if (payload == QLatin1String("urls")) {
        data.setUrls({QUrl::fromLocalFile(picture)});
    } else if (payload == QLatin1String("uri-text")) {
        // The form some programs use for dragged files: the address as text with a line end behind
        // it. It has to be taken like a real list of addresses.
        data.setText(QUrl::fromLocalFile(picture).toString() + QStringLiteral("\r\n"));
    } else if (payload == QLatin1String("plain")) {
        data.setText(QStringLiteral("some words"));
    } else {
        data.setUrls({QUrl::fromLocalFile(notes)});
    }

    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), QStringLiteral("id"));
    QTest::keyClicks(EditOf(dialog.get(), "appKeyEdit"), QStringLiteral("key"));
    // An empty name means the dialog itself, for which findChild would not do.
    QWidget* on = target.isEmpty() ? dialog.get() : dialog->findChild<QWidget*>(target);
    QVERIFY(on != nullptr);
    // Whether the drop was taken has to agree with the row: true for 1 and 2, false for 0.
    QCOMPARE(DragAndDrop(on, data), filled != 0);

    if (filled != 0) {
        const char* field = filled == 1 ? "path1Edit" : "path2Edit";
        // The path appears after the detection has been answered. Just one request is expected,
        // since a drop on one picture is no comparison.
        QTRY_COMPARE(EditOf(dialog.get(), field)->text(), picture);
        QTRY_VERIFY(!dialog->IsBusy());
        const std::vector<ServiceRequest> requests = m_service->Requests();
        QCOMPARE(int(requests.size()), 1);
        QVERIFY(requests[0].body.starts_with("app_id=id&app_key=key&img="));
    } else {
        // Nothing to wait for here, so a short pause gives an unwanted request the time to show
        // up.
        QTest::qWait(50);
        QVERIFY(m_service->Requests().empty());
    }
    // The field that must stay empty: path 2 when picture 1 was filled, otherwise path 1. For a
    // refused drop this covers path 1, and the check below adds path 2.
    const QString other =
        filled == 1 ? EditOf(dialog.get(), "path2Edit")->text() : EditOf(dialog.get(), "path1Edit")->text();
    QCOMPARE(other, QString());
    if (filled == 0) {
        QCOMPARE(EditOf(dialog.get(), "path2Edit")->text(), QString());
    }
    QVERIFY(answerer.seen.isEmpty());
}

// Two files fill the pictures in their order in the drag, wherever they are dropped: first on the
// dialog, then on the field of picture 2.
void OvranoDemoDialogTest::twoFilesFillBothPictures() {
    const QString first = WritePicture(QStringLiteral("first.png"), "PNG");
    const QString second = WritePicture(QStringLiteral("second.bmp"), "BMP");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});

    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), QStringLiteral("id"));
    QTest::keyClicks(EditOf(dialog.get(), "appKeyEdit"), QStringLiteral("key"));
    QVERIFY(DragAndDrop(dialog.get(), data));
    // Path 2 is filled last, so once it is there path 1 can be checked without another wait.
    QTRY_COMPARE(EditOf(dialog.get(), "path2Edit")->text(), second);
    QCOMPARE(EditOf(dialog.get(), "path1Edit")->text(), first);
    QTRY_VERIFY(!dialog->IsBusy());
    QCOMPARE(int(m_service->Requests().size()), 2);

    // Picture 1's road checks the credentials first; a refusal ends the drop there.
    m_service->Clear();
    EditOf(dialog.get(), "appKeyEdit")->clear();
    EditOf(dialog.get(), "path1Edit")->clear();
    EditOf(dialog.get(), "path2Edit")->clear();
    // Dropped on picture 2's field, whose own road would send without a check. The message shows
    // that the pair still starts with picture 1.
    QVERIFY(DragAndDrop(EditOf(dialog.get(), "path2Edit"), data));
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].text, QStringLiteral("app_id 和 app_key 不能为空!\n"));
    QTest::qWait(50);
    QVERIFY(m_service->Requests().empty());
    QCOMPARE(EditOf(dialog.get(), "path2Edit")->text(), QString());
}

// The face that the reply places is outlined where it lies on the thumbnail; a reply without a box
// outlines nothing; the result line keeps the comparison's verdict.
void OvranoDemoDialogTest::faceAndResultShown() {
    // Small, as the test service takes form bodies of 8 KiB at most.
    const QString one = WritePicture(QStringLiteral("one.png"), "PNG", QSize(40, 20));
    const QString two = WritePicture(QStringLiteral("two.png"), "PNG", QSize(20, 40));
    // The image size in the reply gives the box its scale: left 10 of a width of 40 is a quarter
    // of the picture, whatever size the thumbnail has.
    m_service->QueueDetection({200, R"({"face_id":"face-1","faces":[{"box":{"left":10,"top":5,"width":8,)"
                                    R"("height":10}}],"image":{"width":40,"height":20}})"});
    // No box for picture 2, though a face was found; its outline has to stay empty.
    m_service->QueueDetection({200, R"({"face_id":"face-2"})"});
    // With a threshold and a decision in the reply, the result line can add a verdict to the
    // number. The message box below keeps the number alone.
    m_service->QueueComparison({200, R"({"similarity":87.456,"threshold":80,"same_person":true})"});

    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), QStringLiteral("id"));
    QTest::keyClicks(EditOf(dialog.get(), "appKeyEdit"), QStringLiteral("key"));
    QTest::keyClicks(EditOf(dialog.get(), "path1Edit"), one);
    QTest::keyClicks(EditOf(dialog.get(), "path2Edit"), two);
    QTest::mouseClick(ButtonOf(dialog.get(), "compareButton"), Qt::LeftButton);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].text, QStringLiteral("\n 相似度:87.46%"));
    // What a user copies from the box comes without the line break and the space that the shown
    // text starts with.
    QCOMPARE(answerer.seen[0].copied, QStringLiteral("相似度:87.46%"));

    auto* view1 = dialog->findChild<PictureView*>(QStringLiteral("picture1View"));
    auto* view2 = dialog->findChild<PictureView*>(QStringLiteral("picture2View"));
    QTRY_VERIFY(!view1->Picture().isNull() && !view2->Picture().isNull());
    QVERIFY(!dialog->ThumbnailsPending());
    const QRectF shown = view1->PictureRect();
    // Takes the shown picture as 200 units wide, five for each of its 40 pixels. The box 10, 5, 8,
    // 10 then becomes 50, 25, 40, 50, moved by the corner of the shown picture within the view.
    const double scale = shown.width() / 200;
    QCOMPARE(view1->FaceOutline(),
             QRectF(shown.left() + 50 * scale, shown.top() + 25 * scale, 40 * scale, 50 * scale));
    QVERIFY(view2->FaceOutline().isEmpty());
    QLabel* result = dialog->findChild<QLabel*>(QStringLiteral("resultLabel"));
    QCOMPARE(result->text(), QStringLiteral("相似度 87.46%：同一人"));
    QCOMPARE(AccessibleName(result), result->text());
    // The second picture is 20 by 40, so its thumbnail has to be upright as well: the proportions
    // are kept.
    QVERIFY(view2->Picture().height() > view2->Picture().width());

    // At the narrowest, as on a small screen at twice the scale, the line wraps under the pictures
    // rather than being cut.
    for (const QSize size : {dialog->minimumSize(), dialog->minimumSize() + QSize(0, 200)}) {
        dialog->resize(size);
        const QFontMetrics metrics(result->font());
        // The text has to be too wide for one line at this size, or the check of the wrapping
        // would prove nothing.
        QVERIFY(result->width() < metrics.horizontalAdvance(result->text()));
        // Works out the height of the wrapped text at the label's real width. The 10000 is just
        // room enough not to limit it.
        const int needed =
            metrics.boundingRect(QRect(0, 0, result->width(), 10000), Qt::TextWordWrap, result->text())
                .height();
        QVERIFY2(result->wordWrap() && result->height() >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(result->height()).arg(needed)));
        QVERIFY(result->geometry().top() > view1->geometry().bottom());
        QVERIFY(result->geometry().top() > view2->geometry().bottom());
        QVERIFY(result->geometry().bottom() < dialog->height());
    }
}

// Two commands by two ways of cancelling. The first column also decides which status text and how
// many windows are expected.
void OvranoDemoDialogTest::cancelDuringHeldReply_data() {
    QTest::addColumn<bool>("compare"); // else choose picture 1
    QTest::addColumn<bool>("escape");  // else the cancel button
    QTest::newRow("compare, Escape") << true << true;
    QTest::newRow("compare, cancel button") << true << false;
    QTest::newRow("choose picture 1, Escape") << false << true;
    QTest::newRow("choose picture 1, cancel button") << false << false;
}

// While the service holds its reply, the status line says what runs; cancelling ends the command as
// closing does (nothing further sent, the late reply unseen) and the window stays as it was.
void OvranoDemoDialogTest::cancelDuringHeldReply() {
    QFETCH(bool, compare);
    QFETCH(bool, escape);
    HeldFaceService held;
    ModalAnswerer answerer;
    const QString chosen = WritePicture(QStringLiteral("chosen.png"), "PNG");
    // Used by the rows that choose a picture; a comparison opens no chooser and leaves it alone.
    answerer.onFileDialog = ModalAnswerer::Choose(chosen);
    const auto dialog = OpenDialog(held.BaseUrl());
    FillIn(*dialog, QStringLiteral("id"), QStringLiteral("key"));
    // Kept to show later that a cancelled choice does not replace the path, although the chooser
    // did return another file.
    const QString path1 = EditOf(dialog.get(), "path1Edit")->text();
    QLabel* status = dialog->findChild<QLabel*>(QStringLiteral("statusLabel"));
    QPushButton* cancel = ButtonOf(dialog.get(), "cancelButton");
    QVERIFY(!cancel->isVisible());

    QTest::mouseClick(ButtonOf(dialog.get(), compare ? "compareButton" : "choosePicture1Button"),
                      Qt::LeftButton);
    QTRY_COMPARE(held.Held(), 1);
    QCOMPARE(status->text(), compare ? QStringLiteral("正在比对…") : QStringLiteral("正在检测图1…"));
    QVERIFY(cancel->isVisible());
    if (escape) {
        // The same key in the same field closes an idle dialog (see closing). During a command it
        // must cancel and leave the window open.
        QTest::keyClick(EditOf(dialog.get(), "appIdEdit"), Qt::Key_Escape);
    } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
    }

    // Checked without waiting: cancelling takes the dialog back to rest within the event itself,
    // even though the thread may still be finishing.
    QVERIFY(!dialog->IsBusy());
    QVERIFY(dialog->isVisible());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(status->text(), QString());
    QVERIFY(!cancel->isVisible());
    QCOMPARE(EditOf(dialog.get(), "path1Edit")->text(), path1);
    QCOMPARE(EditOf(dialog.get(), "appIdEdit")->text(), QStringLiteral("id"));

    // The exchange ends at once, long before the service would answer.
    QTRY_COMPARE(dialog->CommandThreads(), 0);
    // The request is still held, so the thread ended by giving up its exchange and not because an
    // answer came.
    QCOMPARE(held.Held(), 1);
    held.Release();
    QTest::qWait(100);
    // Still 1 after the release: the cancelled comparison did not go on to picture 2.
    QCOMPARE(held.Received(), 1);
    QCOMPARE(answerer.seen.size(), compare ? 0 : 1); // the chooser
    QCOMPARE(EditOf(dialog.get(), "path1Edit")->text(), path1);

    // The window works on as before.
    QTest::keyClick(EditOf(dialog.get(), "appIdEdit"), Qt::Key_F1);
    // The newest window is looked at, as the rows that choose a picture already have the chooser
    // in the list.
    QCOMPARE(answerer.seen.last().kind, QStringLiteral("AboutDialog"));
}

// Key and modifier travel as plain integers, which QtTest can use as columns without registration,
// and are turned back where the key is pressed.
void OvranoDemoDialogTest::screenReaderFollowsACommand_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

// A screen reader reads the status line by its text and the window's busy state, and Tab reaches the
// cancel button, which Space or Enter presses (as Enter presses a focused button at other times), while
// the command runs. (The change events go to the platform's bridge, which the offscreen platform has
// not.)
void OvranoDemoDialogTest::screenReaderFollowsACommand() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    HeldFaceService held;
    ModalAnswerer answerer;
    const auto dialog = OpenDialog(held.BaseUrl());
    FillIn(*dialog, QStringLiteral("id"), QStringLiteral("key"));
    QLabel* status = dialog->findChild<QLabel*>(QStringLiteral("statusLabel"));
    QPushButton* cancel = ButtonOf(dialog.get(), "cancelButton");
    // Fetched once and asked again at each stage: state() works out the flags when it is called,
    // so busy follows the command.
    QAccessibleInterface* window = AccessibleOf(dialog.get());
    QVERIFY(!window->state().busy);

    QTest::mouseClick(ButtonOf(dialog.get(), "compareButton"), Qt::LeftButton);
    QTRY_COMPARE(held.Held(), 1);
    QVERIFY(window->state().busy);
    QCOMPARE(AccessibleName(status), QStringLiteral("正在比对…"));

    // In the idle order compareButton comes after path 2 (see tabOrder). While a command runs the
    // next stop has to be the cancel button instead.
    EditOf(dialog.get(), "path2Edit")->setFocus();
    QTest::keyClick(EditOf(dialog.get(), "path2Edit"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(cancel));
    QTest::keyClick(cancel, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(!dialog->IsBusy());
    QVERIFY(dialog->isVisible());
    QVERIFY(!window->state().busy);
    // The status label is named by its text, so an empty name means that the line has been
    // cleared.
    QCOMPARE(AccessibleName(status), QString());
}

void OvranoDemoDialogTest::verdictWhenChosen_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("verdict"); // "ADDRESS" stands for the service's
    QTest::addColumn<int>("outlines");
    // The left edge is left open, so two faces can be told apart by their place: 1 and 20 in the
    // row with two.
    const QString box = QStringLiteral(R"({"box":{"left":%1,"top":2,"width":10,"height":10}})");
    QTest::newRow("one face") << 200 << QStringLiteral(R"({"face_id":"f","faces":[%1]})").arg(box.arg(1))
                              << "找到人脸" << 1;
    QTest::newRow("two faces")
        << 200 << QStringLiteral(R"({"face_id":"f","faces":[%1,%2]})").arg(box.arg(1), box.arg(20))
        << "找到 2 张人脸，比对用粗框的那张" << 2;
    QTest::newRow("face without a box") << 200 << R"({"face_id":"f"})"
                                        << "找到人脸" << 0;
    QTest::newRow("no face") << 200 << R"({"error":"no face"})"
                             << "没有找到人脸：服务的回复中没有人脸 id（no face）" << 0;
    // The text of the service's error is passed on together with its address and the HTTP status.
    QTest::newRow("wrong credentials")
        << 401 << R"({"error":"bad credentials"})"
        << "服务未能检测这张图片：ADDRESS 处的服务回答 HTTP 401：bad credentials" << 0;
}

// Choosing a picture says beside it what the detection found, outlines every face found with the one
// used first, and tells a screen reader; the messages and the path stay as without it.
void OvranoDemoDialogTest::verdictWhenChosen() {
    QFETCH(int, status);
    QFETCH(QString, reply);
    QFETCH(QString, verdict);
    QFETCH(int, outlines);
    // The address of the test service is known only while it runs, so the table holds a mark in
    // its place.
    verdict.replace(QStringLiteral("ADDRESS"), QString::fromStdString(m_service->BaseUrl()));
    m_service->QueueDetection({status, reply.toStdString()});
    ModalAnswerer answerer;
    // Large enough for both boxes: the right one ends at 20 + 10 = 30 of 40 pixels.
    const QString chosen = WritePicture(QStringLiteral("chosen.png"), "PNG", QSize(40, 40));
    answerer.onFileDialog = ModalAnswerer::Choose(chosen);
    const auto dialog = OpenDialog();
    QTest::keyClicks(EditOf(dialog.get(), "appIdEdit"), QStringLiteral("id"));
    QTest::keyClicks(EditOf(dialog.get(), "appKeyEdit"), QStringLiteral("key"));
    auto* view = dialog->findChild<PictureView*>(QStringLiteral("picture1View"));

    QTest::mouseClick(ButtonOf(dialog.get(), "choosePicture1Button"), Qt::LeftButton);
    // The verdict and the thumbnail are waited for apart, as the end of the command does not
    // promise that the thumbnail has been drawn already.
    QTRY_VERIFY(!dialog->IsBusy() && !view->Verdict().isEmpty());
    QTRY_VERIFY(!view->Picture().isNull());
    QCOMPARE(view->Verdict(), verdict);
    QCOMPARE(answerer.seen.size(), 1); // the chooser, no message
    QCOMPARE(EditOf(dialog.get(), "path1Edit")->text(), chosen);
    const std::vector<QRectF> drawn = view->FaceOutlines();
    // A face without a box may leave an empty rectangle in the list, so just those with an area
    // count.
    QCOMPARE(int(std::count_if(drawn.begin(), drawn.end(), [](const QRectF& r) { return !r.isEmpty(); })),
             outlines);
    if (outlines == 2) {
        QVERIFY(drawn[0].left() < drawn[1].left()); // the first face of the reply is the one used
    }
    // A screen reader hears which file was chosen and what was found there, joined by a full-width
    // colon.
    QCOMPARE(AccessibleOf(view)->text(QAccessible::Description), QStringLiteral("chosen.png：") + verdict);
}

void OvranoDemoDialogTest::helpAndVersionOpenNoWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // what standard output starts with
    QTest::addColumn<QString>("err"); // ... and standard error
    QTest::newRow("help") << QStringList{"--help"} << "C.UTF-8" << 0 << "用法：OvranoDemo [Qt 的选项]\n"
                          << "";
    QTest::newRow("help in English") << QStringList{"-h"} << "en_US.UTF-8" << 0
                                     << "Usage: OvranoDemo [Qt options]\n"
                                     << "";
    QTest::newRow("version") << QStringList{"--version"} << "C.UTF-8" << 0 << "OvranoDemo 1.0.0.1\n"
                             << "";
    // The arguments that Qt takes out itself, one of them with a separate value, must not be
    // mistaken for unknown ones.
    QTest::newRow("after Qt's options") << QStringList{"-platform", "xcb", "--style=Fusion", "--version"}
                                        << "C.UTF-8" << 0 << "OvranoDemo 1.0.0.1\n"
                                        << "";
    // Exit code 2 marks wrong usage, apart from the 1 that withoutDisplaySaysSoInOneLine expects
    // for a failed start.
    QTest::newRow("unknown option") << QStringList{"--colour"} << "C.UTF-8" << 2 << ""
                                    << "OvranoDemo: 未知选项 --colour\n";
    QTest::newRow("unknown option in English") << QStringList{"--colour"} << "en_US.UTF-8" << 2 << ""
                                               << "OvranoDemo: unknown option --colour\n";
}

// --help and --version print and end the program before a window opens, even without a display, and
// leave no settings behind; an unknown option is a usage error.
void OvranoDemoDialogTest::helpAndVersionOpenNoWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, locale);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // A copy in the temporary folder makes that folder the place of its config.ini, so a settings
    // file left behind could be seen at the end.
    const QString copy = TempFile(QStringLiteral("OvranoDemo"));
    QVERIFY(QFile::copy(QStringLiteral(OVRANO_DEMO_PATH), copy));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With xcb and no display a program that got as far as opening its window system would fail,
    // so exit code 0 shows that the answer came before that.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // LC_ALL outranks the other locale variables, so the row alone decides between Chinese and
    // English texts.
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), TempFile(QStringLiteral("config")));
    program.setProcessEnvironment(environment);
    program.start(copy, arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    const QString complained = QString::fromUtf8(program.readAllStandardError());
    // Compares the start of the output with the expected text. For an empty expectation left(0)
    // would match anything, so one more than the length is asked for, which gives the whole output
    // and lets the check pass only if there was none.
    QCOMPARE(printed.left(out.isEmpty() ? printed.size() + 1 : out.size()), out);
    QCOMPARE(complained.left(err.isEmpty() ? complained.size() + 1 : err.size()), err);
    // Both places are checked: beside the program and in the user's configuration folder.
    QVERIFY(!QFile::exists(TempFile(QStringLiteral("config.ini"))));
    QVERIFY(!QFile::exists(TempFile(QStringLiteral("config"))));
}

// Stands in for QTEST_MAIN, which would create a plain QApplication, while the tests that call
// Run() need an OvranoDemoApp. The application has to exist before the first widget and outlive
// the test object, hence the order of the locals.
int Main(int argc, char** argv) {
    OvranoDemoApp app(argc, argv);
    // Fonts sized in points come out with the same number of pixels whatever resolution the screen
    // reports, which keeps the layout checks steady.
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    OvranoDemoDialogTest test;
    // The step that QTEST_MAIN does by itself: it tells QtTest where this source lies, and has to
    // come before qExec.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

} // namespace ovrano

int main(int argc, char** argv) {
    return ovrano::Main(argc, argv);
}

#include "test_ovrano_demo_dialog.moc"
