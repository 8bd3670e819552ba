// The desktop program's windows driven as a user drives them: keys, buttons and the context menu on
// the real dialog, with message boxes, the file chooser and the About box answered by ModalAnswerer,
// against a face service on 127.0.0.1. config.ini lies beside this test program, as it lies beside
// the program; each test starts without one and with a per-user key folder of its own.
#include "app/OvranoDemoDlg.h"

#include "app/AboutDlg.h"
#include "app/ModalAnswerer.h"
#include "app/OvranoDemoApp.h"
#include "core/Settings.h"
#include "support/ScriptedFaceService.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

namespace ovrano {

namespace {

QString ExpectedApplicationName() {
    // A renamed copy of this program is told its name (captionsFollowRenamedExecutable).
    return qEnvironmentVariable("OVRANO_TEST_EXPECTED_NAME",
                                QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

// Controls carry their numeric id as object name, so 1001 is looked up as "1001". The result is
// null when no line edit has that name; the callers use it unchecked.
QLineEdit* EditOf(const QWidget* dialog, int id) {
    return dialog->findChild<QLineEdit*>(QString::number(id));
}

QPushButton* ButtonOf(const QWidget* dialog, int id) {
    return dialog->findChild<QPushButton*>(QString::number(id));
}

// The ways to end the dialog that closing() goes through. The two Enter cases are expected to
// accept, the other three to reject, and all five to save.
enum class CloseBy { EnterInAppId, EnterInPath, Escape, WindowManager, CloseCall };

} // namespace

} // namespace ovrano

// Lets a test data column hold the enum. The macro specialises a template of Qt's and so must
// stand at global scope, which is why the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(ovrano::CloseBy)

namespace ovrano {

// Qt Test runs the private slots by name: initTestCase and cleanupTestCase once around the whole
// run, init and cleanup around every test function and every row of its data. A slot ending in
// _data fills the rows for the slot of the same name. Helpers stay outside the slots section, or
// they would be run as tests.
class OvranoDemoDlgTest : public QObject {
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
    void sysCommand_data();
    void sysCommand();
    void initInstanceRunsDialogUntilClosed();
    void terminationSignalClosesAndSaves_data();
    void terminationSignalClosesAndSaves();
    void captionsFollowRenamedExecutable();

private:
    std::unique_ptr<COvranoDemoDlg> OpenDialog();
    QString TempFile(const QString& name) const { return m_temp->filePath(name); }
    QString WritePicture(const QString& name, const char* format) const;
    QByteArray ReadConfig() const;

    QString m_configPath;
    // Holds no value when there was no config.ini before the run, which differs from an empty
    // file: only a file that existed is written back.
    std::optional<QByteArray> m_savedConfig;
    // Replaced for every test and row; pictures, key folder and the renamed copy all go with it.
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<ScriptedFaceService> m_service;
};

void OvranoDemoDlgTest::initTestCase() {
    m_configPath = QCoreApplication::applicationDirPath() + QStringLiteral("/config.ini");
    // Compared before anything else, because the tests delete and rewrite this file. When the
    // program uses another path, the run ends here, before init() has removed anything.
    QCOMPARE(QString::fromStdString(GetConfigPath()), m_configPath);
    if (QFile file(m_configPath); file.open(QIODevice::ReadOnly)) {
        m_savedConfig = file.readAll();
    }
    // Comparisons always succeed; each compare case queues the detections it expects.
    m_service = std::make_unique<ScriptedFaceService>(ServiceReply{200, R"({"face_id":"face"})"},
                                                      ServiceReply{200, R"({"similarity": 87.456})"});
    // The address is known only once the service exists, and it must be set before a dialog sends
    // its first request.
    qputenv("OVRANO_SERVICE_URL", QByteArray::fromStdString(m_service->BaseUrl()));
    // A proxy named in the environment could draw the requests away from the local service.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
}

// Runs before every row, so no row sees the settings, pictures or requests of the one before it.
void OvranoDemoDlgTest::init() {
    QFile::remove(m_configPath);
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    // Only the path is set here; nothing in this function creates the folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(TempFile(QStringLiteral("data"))));
    // The service lives for the whole run, while the tests count the requests of their own row
    // from zero.
    m_service->Clear();
}

// Also runs after a failed test, so a test that returned early leaves no config.ini for the next
// one.
void OvranoDemoDlgTest::cleanup() {
    QFile::remove(m_configPath);
    m_temp.reset();
}

// Puts back the bytes read in initTestCase. Where there was no file, nothing is written, and the
// last cleanup() has already removed the tests' own.
void OvranoDemoDlgTest::cleanupTestCase() {
    if (m_savedConfig) {
        QFile file(m_configPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*m_savedConfig);
    }
}

// Shows the dialog without exec(), so control comes back to the test, which then drives it step by
// step. The caller owns the dialog and destroys it by leaving its scope or, as in closing(), by
// resetting the pointer.
std::unique_ptr<COvranoDemoDlg> OvranoDemoDlgTest::OpenDialog() {
    auto dialog = std::make_unique<COvranoDemoDlg>();
    dialog->show();
    dialog->activateWindow();
    // Keyboard focus needs an active window. A timeout only warns, since many tests send their
    // events straight to a widget; those that depend on focus then fail in their own checks.
    if (!QTest::qWaitForWindowActive(dialog.get())) {
        qWarning("the dialog did not become the active window");
    }
    return dialog;
}

// Saves a small colour gradient in the given format, whatever the extension of the name says;
// face.gif.txt, for one, holds a BMP. The path is returned even when saving failed, after a
// warning.
QString OvranoDemoDlgTest::WritePicture(const QString& name, const char* format) const {
    QImage image(8, 8, QImage::Format_RGB888);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The largest factor is 7, and 7 * 30 = 210 stays within the 0 to 255 of a colour
            // channel.
            image.setPixelColor(x, y, QColor(x * 30, y * 30, 120));
        }
    }
    const QString path = TempFile(name);
    if (!image.save(path, format)) {
        qWarning("cannot write %s", qPrintable(path));
    }
    return path;
}

// A missing file and an empty one both give an empty result, which the tests read as "nothing
// saved yet".
QByteArray OvranoDemoDlgTest::ReadConfig() const {
    QFile file(m_configPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One row for each control: its id, exact Qt class, text, place and, for line edits, whether the
// input is masked. The widths of the two path fields differ by one unit, 194 and 195, and are
// meant to be matched as they stand.
void OvranoDemoDlgTest::controls_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("rect"); // dialog units
    QTest::addColumn<bool>("masked");

    QTest::newRow("app_id") << 1001 << "QLineEdit"
                            << "" << QRect(53, 11, 193, 13) << false;
    QTest::newRow("app_key") << 1002 << "QLineEdit"
                             << "" << QRect(53, 33, 193, 13) << true;
    QTest::newRow("path 1") << 1008 << "QLineEdit"
                            << "" << QRect(53, 57, 194, 13) << false;
    QTest::newRow("path 2") << 1009 << "QLineEdit"
                            << "" << QRect(53, 78, 195, 13) << false;
    QTest::newRow("compare") << 1010 << "QPushButton"
                             << "比对" << QRect(12, 100, 39, 13) << false;
    QTest::newRow("choose 1") << 1011 << "QPushButton"
                              << "选图1" << QRect(12, 56, 39, 13) << false;
    QTest::newRow("choose 2") << 1012 << "QPushButton"
                              << "选图2" << QRect(12, 77, 39, 13) << false;
    // Both labels have the id -1, so only their rectangles tell them apart.
    QTest::newRow("app_id label") << -1 << "QLabel"
                                  << "app_id:" << QRect(17, 13, 29, 13) << false;
    QTest::newRow("app_key label") << -1 << "QLabel"
                                   << "app_key:" << QRect(17, 34, 34, 13) << false;
}

// Finds the control by its id and its exact rectangle together, then checks what suits its class.
// A control that exists but is misplaced is therefore reported as not found.
void OvranoDemoDlgTest::controls() {
    QFETCH(int, id);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QRect, rect);
    QFETCH(bool, masked);

    const auto dialog = OpenDialog();
    const DialogBaseUnits units = dialog->BaseUnits();
    QVERIFY(units.x > 0 && units.y > 0);
    // The base units are asked of the opened dialog, so the rows can stay in dialog units.
    // Position and size are converted separately, and a difference of one pixel in any of the four
    // fails.
    const QRect expected(DluToPixelsX(rect.x(), units), DluToPixelsY(rect.y(), units),
                         DluToPixelsX(rect.width(), units), DluToPixelsY(rect.height(), units));

    QWidget* control = nullptr;
    for (QWidget* candidate : dialog->findChildren<QWidget*>(QString::number(id))) {
        if (candidate->geometry() == expected) {
            control = candidate;
        }
    }
    QVERIFY2(control != nullptr, "no control with this id at this place");
    // The exact class name is compared, so a subclass of the expected widget does not pass.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QVERIFY(control->isVisible());
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(edit->text(), text);
        QCOMPARE(edit->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        // A default or auto-default button would be pressed by Enter in a line edit, whereas
        // closing() expects that key to accept the dialog.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    } else {
        // The class check above has left only labels for this branch, so the cast cannot give
        // null.
        QCOMPARE(qobject_cast<QLabel*>(control)->text(), text);
        QCOMPARE(control->focusPolicy(), Qt::NoFocus);
    }
}

// Checks the window around the controls. Equal minimum, maximum and current sizes mean that the
// user cannot resize it.
void OvranoDemoDlgTest::dialogFrame() {
    const auto dialog = OpenDialog();
    const DialogBaseUnits units = dialog->BaseUnits();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("OvranoDemo"));
    const QSize size(DluToPixelsX(262, units), DluToPixelsY(119, units));
    QCOMPARE(dialog->size(), size);
    QCOMPARE(dialog->minimumSize(), size);
    QCOMPARE(dialog->maximumSize(), size);
    QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    // Counts all push buttons, so one added beside the three listed in controls_data() is noticed.
    QVERIFY(dialog->findChildren<QPushButton*>().size() == 3);

    const QList<QSize> iconSizes = dialog->windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(256, 256)));

    // The window system may shift the window a little, so some distance is allowed. It is the sum
    // of both offsets: 25 across and 14 down make 39 and pass, 25 and 15 make 40 and fail.
    const QPoint offCentre = dialog->geometry().center() - dialog->screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() < 40, "the dialog is not centred on the screen");
}

void OvranoDemoDlgTest::tabOrder() {
    const auto dialog = OpenDialog();
    // The first focus may arrive only after the window became active, so it is waited for before
    // the first Tab is sent.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(EditOf(dialog.get(), 1001)));
    // The list ends with 1001, the starting field, to show that the order wraps round. Shift+Tab
    // from there must then go back over the same edge to 1012.
    for (const int id : {1002, 1008, 1009, 1010, 1011, 1012, 1001}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::number(id));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("1012"));
}

void OvranoDemoDlgTest::closing_data() {
    QTest::addColumn<CloseBy>("closeBy");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter in app_id") << CloseBy::EnterInAppId << int(QDialog::Accepted);
    QTest::newRow("Enter in a path field") << CloseBy::EnterInPath << int(QDialog::Accepted);
    QTest::newRow("Escape") << CloseBy::Escape << int(QDialog::Rejected);
    QTest::newRow("window manager's close") << CloseBy::WindowManager << int(QDialog::Rejected);
    QTest::newRow("close()") << CloseBy::CloseCall << int(QDialog::Rejected);
}

// Ends the dialog in the way the row names and checks the result code and that the credentials are
// saved, for rejection just as for acceptance.
void OvranoDemoDlgTest::closing() {
    QFETCH(CloseBy, closeBy);
    QFETCH(int, result);

    auto dialog = OpenDialog();
    QTest::keyClicks(EditOf(dialog.get(), 1001), QStringLiteral("my-app"));
    QTest::keyClicks(EditOf(dialog.get(), 1002), QStringLiteral("s3cret key"));
    // Typing alone writes nothing, so whatever is found later was saved by the close.
    QVERIFY(ReadConfig().isEmpty());

    switch (closeBy) {
    case CloseBy::EnterInAppId:
        QTest::keyClick(EditOf(dialog.get(), 1001), Qt::Key_Return);
        break;
    case CloseBy::EnterInPath:
        // The keypad's Enter is a different key code from Return, which the row above uses; both
        // must accept.
        QTest::keyClick(EditOf(dialog.get(), 1009), Qt::Key_Enter, Qt::KeypadModifier);
        break;
    case CloseBy::Escape:
        QTest::keyClick(EditOf(dialog.get(), 1002), Qt::Key_Escape);
        break;
    case CloseBy::WindowManager: {
        // Sent to the underlying window and not to the widget, so the event takes the way of a
        // close request from the window system instead of a call to close().
        QCloseEvent close;
        QApplication::sendEvent(dialog->windowHandle(), &close);
        break;
    }
    case CloseBy::CloseCall:
        dialog->close();
        break;
    }

    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), result);
    // Read back through the program's own reader, which must return the typed key, while the raw
    // bytes of the file must not contain it.
    const Credentials saved = ReadCredentials(m_configPath.toStdString());
    QCOMPARE(QString::fromStdWString(saved.appId), QStringLiteral("my-app"));
    QCOMPARE(QString::fromStdWString(saved.appKey), QStringLiteral("s3cret key"));
    QVERIFY2(!ReadConfig().contains("s3cret"), "the key is stored in the clear");

    // Saved once: neither a second end nor the destruction writes again.
    const QByteArray later = "[AppInfo]\r\napp_id=changed later\r\n";
    {
        // The inner scope closes the file, so its bytes are written before the dialog gets another
        // chance to save.
        QFile file(m_configPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(later);
    }
    dialog->reject();
    dialog.reset();
    QCOMPARE(ReadConfig(), later);
}

void OvranoDemoDlgTest::enterPressesFocusedButton() {
    // Has to exist before the key is sent: the key opens the chooser, whose event loop holds this
    // function until the answerer cancels it, as it does by default.
    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QPushButton* choose2 = ButtonOf(dialog.get(), 1012);
    choose2->setFocus();
    QTest::keyClick(choose2, Qt::Key_Return);

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].kind, QStringLiteral("QFileDialog"));
    // Return went to the focused button alone: the dialog did not also accept, which would have
    // hidden it and saved.
    QVERIFY(dialog->isVisible());
    QVERIFY(!choose2->isDefault());
    QVERIFY(ReadConfig().isEmpty());
}

void OvranoDemoDlgTest::loadsSavedCredentials() {
    // Written before the dialog is made, so that the values are there for it to load.
    WriteCredentials(m_configPath.toStdString(), {L"id-42", L"key-42"});
    ModalAnswerer answerer;
    answerer.onFileDialog = ModalAnswerer::Choose(WritePicture(QStringLiteral("face.bmp"), "BMP"));
    const auto dialog = OpenDialog();
    QCOMPARE(EditOf(dialog.get(), 1001)->text(), QStringLiteral("id-42"));
    QCOMPARE(EditOf(dialog.get(), 1002)->text(), QStringLiteral("key-42"));

    // Choosing picture 2 takes no edit texts first: it sends what was loaded.
    QTest::mouseClick(ButtonOf(dialog.get(), 1012), Qt::LeftButton);
    const std::vector<ServiceRequest> requests = m_service->Requests();
    QCOMPARE(int(requests.size()), 1);
    // Only the start is compared, since the encoded picture follows img=.
    QVERIFY(requests[0].body.starts_with("app_id=id-42&app_key=key-42&img="));
}

// The last column counts requests: two detections and one comparison make 3, while input refused
// beforehand makes 0. Each row expects exactly one message box, so icon and text are given for all
// of them.
void OvranoDemoDlgTest::compare_data() {
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("appKey");
    QTest::addColumn<QString>("path1"); // file name in the test's folder, or empty
    QTest::addColumn<QString>("path2");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<int>("requests");

    // The service's default comparison reply holds 87.456, which is shown rounded to two decimals
    // as 87.46.
    QTest::newRow("full comparison") << "id"
                                     << "key"
                                     << "one.bmp"
                                     << "two.png"
                                     << "\n 相似度:87.46%" << QMessageBox::Warning << 3;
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
    // A file that cannot be used as a picture gets the same message as one that is too large, and
    // it is refused before anything is sent for either picture.
    QTest::newRow("picture 1 is not a picture") << "id"
                                                << "key"
                                                << "notes.txt"
                                                << "two.png"
                                                << "图片太大, 请选择小于3M的图片!\n"
                                                << QMessageBox::Warning << 0;
}

// Types a row's values, presses the compare button and checks the one message box and the requests
// received. The click returns only after the answerer has closed the box, so everything can be
// checked right after it.
void OvranoDemoDlgTest::compare() {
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
    const QString field1 = path1.isEmpty() ? QString() : TempFile(path1);
    const QString field2 = path2.isEmpty() ? QString() : TempFile(path2);

    // The two replies carry different ids, unlike the service's default reply, so the comparison
    // request shows whether each picture kept its place. Rows that send nothing leave both replies
    // unused.
    m_service->QueueDetection({200, R"({"face_id":"face-1"})"});
    m_service->QueueDetection({200, R"({"face_id":"face-2"})"});
    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QTest::keyClicks(EditOf(dialog.get(), 1001), appId);
    QTest::keyClicks(EditOf(dialog.get(), 1002), appKey);
    QTest::keyClicks(EditOf(dialog.get(), 1008), field1);
    QTest::keyClicks(EditOf(dialog.get(), 1009), field2);
    QTest::mouseClick(ButtonOf(dialog.get(), 1010), Qt::LeftButton);

    QCOMPARE(answerer.seen.size(), 1);
    const SeenWindow& box = answerer.seen[0];
    QCOMPARE(box.kind, QStringLiteral("QMessageBox"));
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.title, ExpectedApplicationName());
    QCOMPARE(box.parent, static_cast<QWidget*>(dialog.get()));
    QVERIFY2(!box.busyCursor, "the wait cursor shows over a message box");
    // The wait cursor must also be gone after the box, or it would stay for the whole program.
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    const std::vector<ServiceRequest> received = m_service->Requests();
    QCOMPARE(int(received.size()), requests);
    // The order matters: face-1 answers the first detection and must come back as face_id1, face-2
    // as face_id2.
    if (requests == 3) {
        QCOMPARE(received[0].method + " " + received[0].target, std::string("POST /face/Check/checking"));
        QCOMPARE(received[1].method + " " + received[1].target, std::string("POST /face/Check/checking"));
        QCOMPARE(received[2].method, std::string("GET"));
        QVERIFY2(received[2].target.starts_with("/face/Match/match_compare?") &&
                     received[2].target.ends_with("&face_id1=face-1&face_id2=face-2"),
                 received[2].target.c_str());
    }
    QCOMPARE(EditOf(dialog.get(), 1008)->text(), field1);
    QCOMPARE(EditOf(dialog.get(), 1009)->text(), field2);
    QVERIFY(dialog->isVisible());
}

// Covers what the chooser offers and what follows a choice. Empty credentials are no obstacle
// here: the request goes out with both values empty and no message box appears, whereas compare()
// expects a refusal for them.
void OvranoDemoDlgTest::choosePicture2WithEmptyCredentials() {
    const QString chosen = WritePicture(QStringLiteral("IMG_1.JPG"), "JPG");
    WritePicture(QStringLiteral("face.png"), "PNG");
    WritePicture(QStringLiteral("face.bmp"), "BMP");
    WritePicture(QStringLiteral("face.gif.txt"), "BMP");
    QVERIFY(QDir(m_temp->path()).mkdir(QStringLiteral("folder")));

    // Declared before the answerer because its callback fills this list by reference and must not
    // outlive it.
    QStringList offered;
    ModalAnswerer answerer;
    answerer.onFileDialog = [&](QFileDialog* chooser) {
        chooser->setDirectory(m_temp->path());
        auto* list = chooser->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(list != nullptr);
        // The chooser reads the folder in the background, so the rows are waited for. Four are
        // expected from the five entries: three pictures and the folder, as the name face.gif.txt
        // does not pass the filter although it holds a BMP.
        QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 4);
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            // Entries that cannot be chosen may still be listed, so only enabled ones count as
            // offered.
            if (index.flags() & Qt::ItemIsEnabled) {
                offered.append(index.data().toString());
            }
        }
        // After looking, the callback hands over to the usual answer, which types the name and
        // opens the file.
        ModalAnswerer::Choose(chosen)(chooser);
    };
    const auto dialog = OpenDialog();
    QTest::mouseClick(ButtonOf(dialog.get(), 1012), Qt::LeftButton);

    QCOMPARE(answerer.seen.size(), 1);
    const SeenWindow& chooser = answerer.seen[0];
    QCOMPARE(chooser.kind, QStringLiteral("QFileDialog"));
    QCOMPARE(chooser.title, QStringLiteral("请选择人物头像"));
    QCOMPARE(chooser.items, QStringList{QStringLiteral("(*.jpg;*.png;*.bmp)")});
    QCOMPARE(chooser.parent, static_cast<QWidget*>(dialog.get()));
    offered.sort();
    QCOMPARE(offered, (QStringList{"IMG_1.JPG", "face.bmp", "face.png", "folder"}));

    QCOMPARE(EditOf(dialog.get(), 1009)->text(), chosen);
    QCOMPARE(EditOf(dialog.get(), 1008)->text(), QString());
    const std::vector<ServiceRequest> requests = m_service->Requests();
    QCOMPARE(int(requests.size()), 1);
    QVERIFY(requests[0].body.starts_with("app_id=&app_key=&img="));
}

// Pairs each choose button with the path field it fills: 1011 with 1008, 1012 with 1009.
void OvranoDemoDlgTest::cancelledChooser_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("field");
    QTest::newRow("picture 1") << 1011 << 1008;
    QTest::newRow("picture 2") << 1012 << 1009;
}

// Cancelling must leave the path typed before as it was and send nothing, although credentials are
// present. The path need not exist, as it is only compared as text.
void OvranoDemoDlgTest::cancelledChooser() {
    QFETCH(int, button);
    QFETCH(int, field);

    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QTest::keyClicks(EditOf(dialog.get(), 1001), QStringLiteral("id"));
    QTest::keyClicks(EditOf(dialog.get(), 1002), QStringLiteral("key"));
    QTest::keyClicks(EditOf(dialog.get(), field), QStringLiteral("/keep/me.jpg"));
    QTest::mouseClick(ButtonOf(dialog.get(), button), Qt::LeftButton);

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].kind, QStringLiteral("QFileDialog"));
    QCOMPARE(EditOf(dialog.get(), field)->text(), QStringLiteral("/keep/me.jpg"));
    QVERIFY(m_service->Requests().empty());
}

// Follows one right click through two windows. The answerer presses its default key A in the menu,
// which picks the entry marked &A, and then Return in the About box; the records must appear in
// that order.
void OvranoDemoDlgTest::aboutFromContextMenu() {
    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    QTest::keyClicks(EditOf(dialog.get(), 1001), QStringLiteral("typed"));
    // Through the window, as the window system delivers it, so that Qt makes the context menu event.
    QTest::mouseClick(dialog->windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(4, 4));

    QCOMPARE(answerer.seen.size(), 2);
    const SeenWindow& menu = answerer.seen[0];
    QCOMPARE(menu.kind, QStringLiteral("QMenu"));
    QCOMPARE(menu.items, (QStringList{"-", "关于 OvranoDemo(&A)..."}));
    const SeenWindow& about = answerer.seen[1];
    QCOMPARE(about.kind, QStringLiteral("CAboutDlg"));
    QCOMPARE(about.title, QStringLiteral("关于 OvranoDemo"));
    // The label texts are joined by "|", so this also shows that the box has a single text label.
    QCOMPARE(about.text, QStringLiteral("OvranoDemo，1.0 版"));
    QVERIFY(about.hasIcon);
    QCOMPARE(about.defaultButtons, QStringList{QStringLiteral("确定")});
    QCOMPARE(about.parent, static_cast<QWidget*>(dialog.get()));

    QVERIFY(dialog->isVisible());
    QCOMPARE(EditOf(dialog.get(), 1001)->text(), QStringLiteral("typed"));
    // The dialog is still open, so the typed text has not been saved.
    QVERIFY(ReadConfig().isEmpty());
}

// The rows lie on both edges of the range 16 to 31, the ids that give 16 once their low four bits
// are cleared: 31 becomes 16, but 15 becomes 0 and 32 stays 32.
void OvranoDemoDlgTest::sysCommand_data() {
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<bool>("opensAbout");
    QTest::newRow("16") << 16u << true;
    QTest::newRow("17") << 17u << true;
    QTest::newRow("31") << 31u << true;
    QTest::newRow("0") << 0u << false;
    QTest::newRow("15") << 15u << false;
    QTest::newRow("32") << 32u << false;
    QTest::newRow("close 0xF060") << 0xF060u << false;
}

void OvranoDemoDlgTest::sysCommand() {
    QFETCH(unsigned, id);
    QFETCH(bool, opensAbout);

    ModalAnswerer answerer;
    const auto dialog = OpenDialog();
    // Called directly, without a menu. When the About box opens, the call returns only after the
    // answerer has closed it; for the other ids, 0xF060 included, nothing opens and the dialog
    // stays.
    dialog->OnSysCommand(id);
    QCOMPARE(answerer.seen.size(), opensAbout ? 1 : 0);
    if (opensAbout) {
        QCOMPARE(answerer.seen[0].kind, QStringLiteral("CAboutDlg"));
    }
    QVERIFY(dialog->isVisible());
}

// Runs the dialog through the application object instead of OpenDialog. InitInstance holds this
// function until the dialog ends, so the typing has to come from onMainDialog, which the
// answerer's timer calls inside the dialog's event loop.
void OvranoDemoDlgTest::initInstanceRunsDialogUntilClosed() {
    ModalAnswerer answerer;
    answerer.onMainDialog = [](COvranoDemoDlg* dialog) {
        QTest::keyClicks(EditOf(dialog, 1001), QStringLiteral("from-start"));
        QTest::keyClicks(EditOf(dialog, 1002), QStringLiteral("key-start"));
        QTest::keyClick(EditOf(dialog, 1001), Qt::Key_Return);
    };
    // Works because Main() creates the application as this class; with a plain QApplication the
    // cast would give null.
    auto* app = qobject_cast<COvranoDemoApp*>(qApp);
    QVERIFY(app != nullptr);
    QCOMPARE(app->InitInstance(), false);

    const Credentials saved = ReadCredentials(m_configPath.toStdString());
    QCOMPARE(QString::fromStdWString(saved.appId), QStringLiteral("from-start"));
    QCOMPARE(QString::fromStdWString(saved.appKey), QStringLiteral("key-start"));
    // Once the dialog has ended, no window of the program may remain on the screen.
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        QVERIFY2(!window->isVisible(), qPrintable(window->metaObject()->className()));
    }
}

void OvranoDemoDlgTest::terminationSignalClosesAndSaves_data() {
    QTest::addColumn<bool>("menuOpen");
    QTest::newRow("message box open") << false;
    QTest::newRow("context menu open") << true;
}

// Raises SIGTERM in this process while a second window is open over the main dialog. InitInstance
// must still return, and the typed credentials must be saved as after an ordinary close.
void OvranoDemoDlgTest::terminationSignalClosesAndSaves() {
    QFETCH(bool, menuOpen);
    ModalAnswerer answerer;
    answerer.onMainDialog = [menuOpen](COvranoDemoDlg* dialog) {
        QTest::keyClicks(EditOf(dialog, 1001), QStringLiteral("signalled-id"));
        QTest::keyClicks(EditOf(dialog, 1002), QStringLiteral("signalled-key"));
        // A session may end while the program waits for the user in a window of its own.
        QTimer::singleShot(50, [] { std::raise(SIGTERM); });
        if (menuOpen) {
            const QPoint at = dialog->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog->mapToGlobal(at));
            QApplication::sendEvent(dialog, &event);
        } else {
            // Blocks inside the callback, and the answerer handles no other window until the
            // callback returns. The box therefore stays open until the signal, already scheduled
            // above, ends it.
            dialog->AppMessageBox(L"open while the session ends");
        }
    };
    auto* app = qobject_cast<COvranoDemoApp*>(qApp);
    QVERIFY(app != nullptr);
    QCOMPARE(app->InitInstance(), false);

    const Credentials saved = ReadCredentials(m_configPath.toStdString());
    QCOMPARE(QString::fromStdWString(saved.appId), QStringLiteral("signalled-id"));
    QCOMPARE(QString::fromStdWString(saved.appKey), QStringLiteral("signalled-key"));
}

// Starts a copy of this test program under another name and lets it check its own message box
// titles. The copy looks for config.ini beside itself, in the temporary folder, so it does not
// touch the file this run uses.
void OvranoDemoDlgTest::captionsFollowRenamedExecutable() {
    // With the variable set, the expected name is already fixed from outside, and a further copy
    // would show nothing new.
    if (qEnvironmentVariableIsSet("OVRANO_TEST_EXPECTED_NAME")) {
        QSKIP("already running as the renamed copy");
    }
    const QString copy = TempFile(QStringLiteral("RenamedDemo.bin"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OVRANO_TEST_EXPECTED_NAME"), QStringLiteral("RenamedDemo"));
    child.setProcessEnvironment(environment);
    // Both output channels are joined, so a failure message can show everything the copy printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Function and row name, separated by a colon, select single rows. These two end in a message
    // box without sending any request.
    child.start(copy, {QStringLiteral("compare:empty path 2"), QStringLiteral("compare:empty credentials")});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The exit code alone would not show that the two rows were run, so their PASS lines are
    // looked for as well.
    QVERIFY2(output.contains("PASS   : ovrano::OvranoDemoDlgTest::compare(empty path 2)"),
             output.constData());
    QVERIFY2(output.contains("PASS   : ovrano::OvranoDemoDlgTest::compare(empty credentials)"),
             output.constData());
}

// The application object comes first, since widgets need it and two tests cast qApp to its class.
// The test object is destroyed before it, along with the service. The returned count of failures
// becomes the exit code, which captionsFollowRenamedExecutable() expects to be 0 for its copy.
int Main(int argc, char** argv) {
    COvranoDemoApp app(argc, argv);
    // Fixes the resolution used for fonts, so sizes given in points do not depend on the screen
    // the tests run on.
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    OvranoDemoDlgTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

} // namespace ovrano

int main(int argc, char** argv) {
    return ovrano::Main(argc, argv);
}

#include "test_dialog.moc"
