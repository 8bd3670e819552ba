/*
 * Runs the main window: takes the credentials and two picture paths, sends commands through
 * m_runner and shows what comes back beside the thumbnails. A command passes from RunCommand to a
 * worker thread and returns on the UI thread, where SetIdle runs before the caller's handler;
 * meanwhile eventFilter holds back the window's input. A slot, 0 or 1, is the common index of
 * edits, buttons, views and m_shownPaths. Dropped files queue in m_drops and go through
 * OnChoosePicture one at a time. m_windowOpen spans the time from the show that loads the settings
 * to the close that saves them.
 */
#include "app/OvranoDemoDialog.h"

#include "app/AboutDialog.h"
#include "app/Accessibility.h"
#include "app/DroppedPictures.h"
#include "app/PictureChooser.h"
#include "app/PictureView.h"
#include "app/ProgramIcon.h"
#include "app/ReplyDetails.h"
#include "app/Translations.h"
#include "core/KeyProtection.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

namespace ovrano {
namespace {

// Room that window managers take beside the caption in a title bar (icon, buttons, padding).
constexpr int kTitleBarReserve = 160;
// What window managers put around a window: its borders, and the title bar above.
constexpr int kFrameReserve = 16;
constexpr int kTitleBarHeight = 32;

// Tells user input from the rest, so that painting, timers and focus changes still get through
// while a command runs. Drags are not listed here; JudgeDrag refuses them itself while busy.
bool IsInputEvent(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// The system's words for why a file could not be written.
QString ReasonOf(FsStatus status) {
    // Stays the answer for kFailed, which carries no closer cause.
    int error = EIO;
    switch (status) {
    case FsStatus::kNotFound:
        error = ENOENT;
        break;
    case FsStatus::kAccessDenied:
        error = EACCES;
        break;
    case FsStatus::kExists:
        error = EEXIST;
        break;
    case FsStatus::kTooLarge:
        error = EFBIG;
        break;
    case FsStatus::kNoSpace:
        error = ENOSPC;
        break;
    case FsStatus::kOk:
    case FsStatus::kFailed:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

// A message box in which Ctrl+C copies the message and the reason under it (a selection in its text
// is copied by the text itself).
class CopyingMessageBox : public QMessageBox {
public:
    CopyingMessageBox(Icon icon, const QString& caption, const QString& text, QWidget* parent)
        : QMessageBox(icon, caption, text, QMessageBox::Ok, parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The first test covers the platform's own copy keys, the second Ctrl+C as such.
        if (event->matches(QKeySequence::Copy) ||
            (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier)) {
            const QString message = text().trimmed();
            const QString detail = informativeText();
            QGuiApplication::clipboard()->setText(detail.isEmpty() ? message
                                                                   : message + QLatin1Char('\n') + detail);
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// Paths are kept as the file system's bytes; SaveSettings turns them back with encodeName, the
// inverse of this.
QString ToQString(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

} // namespace

// Sits on the edits, buttons and picture views and passes their events to FilterDrop. It is an
// object apart from the dialog because the dialog's own eventFilter serves another purpose: it is
// installed on the application while a command runs.
class OvranoDemoDialog::DropFilter : public QObject {
public:
    explicit DropFilter(OvranoDemoDialog* dialog) : QObject(dialog), m_dialog(dialog) {}
    // From the dialog's destructor on, events (the hiding that QDialog's destructor does) pass
    // unfiltered: the dialog is no longer whole.
    void Detach() { m_dialog = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return m_dialog != nullptr && m_dialog->FilterDrop(watched, event);
    }

private:
    OvranoDemoDialog* m_dialog;
};

OvranoDemoDialog::OvranoDemoDialog(ServiceTarget service, QWidget* parent)
    : OvranoDemoDialog(std::move(service), LocateConfig(DefaultFileSystem()), parent) {}

OvranoDemoDialog::OvranoDemoDialog(ServiceTarget service, ConfigLocation config, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_service(std::move(service)), m_config(std::move(config)) {
    InstallAccessibility();
    setWindowTitle(QStringLiteral("OvranoDemo"));
    setWindowIcon(LoadProgramIcon());

    // Sets both names in one step: the object name is what PlaceControls looks for, the accessible
    // name is what a screen reader says.
    const auto named = [this](auto* widget, const char* name, const QString& accessibleName) {
        widget->setObjectName(QLatin1String(name));
        widget->setAccessibleName(accessibleName);
        return widget;
    };
    m_appIdEdit = named(new QLineEdit(this), "appIdEdit", tr("app_id"));
    m_appKeyEdit = named(new QLineEdit(this), "appKeyEdit", tr("app_key"));
    m_appKeyEdit->setEchoMode(QLineEdit::Password);
    m_appIdLabel = named(new QLabel(tr("app_id:"), this), "appIdLabel", tr("app_id:"));
    m_appKeyLabel = named(new QLabel(tr("app_key:"), this), "appKeyLabel", tr("app_key:"));
    m_appIdLabel->setBuddy(m_appIdEdit);
    m_appKeyLabel->setBuddy(m_appKeyEdit);
    // In this and the following pairs index 0 belongs to picture 1 and index 1 to picture 2.
    m_pathEdits = {named(new QLineEdit(this), "path1Edit", tr("图1路径")),
                   named(new QLineEdit(this), "path2Edit", tr("图2路径"))};
    m_compareButton = named(new QPushButton(tr("比对"), this), "compareButton", tr("比对"));
    m_chooseButtons = {named(new QPushButton(tr("选图1"), this), "choosePicture1Button", tr("选图1")),
                       named(new QPushButton(tr("选图2"), this), "choosePicture2Button", tr("选图2"))};
    m_pictureViews = {named(new PictureView(tr("图1"), this), "picture1View", tr("图1")),
                      named(new PictureView(tr("图2"), this), "picture2View", tr("图2"))};
    // The result and the status are read by their text, which is their name; they only say what they are.
    m_resultLabel = new QLabel(this);
    m_resultLabel->setObjectName(QStringLiteral("resultLabel"));
    m_resultLabel->setAccessibleDescription(tr("比对结果"));
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setAccessibleDescription(tr("状态"));
    m_cancelButton = named(new QPushButton(tr("取消"), this), "cancelButton", tr("取消"));
    for (QLabel* label : {m_appIdLabel, m_appKeyLabel, m_resultLabel, m_statusLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    m_resultLabel->setAlignment(Qt::AlignCenter);
    m_resultLabel->setWordWrap(true);
    m_pictureViews[0]->setAccessibleDescription(tr("图1的缩略图"));
    m_pictureViews[1]->setAccessibleDescription(tr("图2的缩略图"));
    // Enter closes the dialog unless a button has the focus; no button is the default one.
    for (QPushButton* button : {m_compareButton, m_chooseButtons[0], m_chooseButtons[1], m_cancelButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Must follow the creation of the controls, which it finds by name. It also fixes the window
    // to the main table's size; the minimum and maximum set below lift that again.
    m_baseUnits = ApplyLayout(*this, kMainDialogLayout);
    PlaceControls(*this, kPictureAreaControls, m_baseUnits);
    const QSize nominal(DluToPixelsX(kMainDialogWithPicturesCx, m_baseUnits),
                        DluToPixelsY(kMainDialogLayout.cy, m_baseUnits));
    const int pictureCx = std::find_if(std::begin(kPictureAreaControls), std::end(kPictureAreaControls),
                                       [](const ControlPlace& place) { return place.name == "picture1View"; })
                              ->cx;
    // Each of the two pictures may shrink from 84 to 30 units, so the window may lose twice 54.
    // With 7 px units that is 775 − 2 × 95 = 585 px.
    setMinimumSize(nominal.width() - 2 * DluToPixelsX(pictureCx - kMinPictureCx, m_baseUnits),
                   nominal.height());
    // Undoes the upper limit that the fixed size left behind.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Never wider or taller than the screen's free room, beside what the window manager adds around it.
    QSize size = nominal;
    if (const QScreen* screen = this->screen()) {
        const QSize room =
            screen->availableGeometry().size() - QSize(kFrameReserve, kFrameReserve + kTitleBarHeight);
        // The minimum is applied last and wins: if the screen has room for 500 px and the minimum
        // is 585, the window opens 585 wide.
        size = size.boundedTo(room).expandedTo(minimumSize());
    }
    resize(size);
    // Shown by RunCommand and hidden again by SetIdle.
    m_cancelButton->hide();
    // Reached with Tab while it shows, after the template's controls.
    m_cancelButton->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(m_chooseButtons[1], m_cancelButton);
    // The result line can be selected and copied.
    m_resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Out of the tab order, which stays the template's: a click gives it the focus for Ctrl+C.
    m_resultLabel->setFocusPolicy(Qt::ClickFocus);

    setAcceptDrops(true);
    m_dropFilter = new DropFilter(this);
    // A slot's edit, button and picture all take a drop for that slot; a drop elsewhere on the
    // window names no slot.
    for (int slot = 0; slot < 2; ++slot) {
        for (QWidget* target : std::initializer_list<QWidget*>{m_pathEdits[slot], m_chooseButtons[slot],
                                                               m_pictureViews[slot]}) {
            target->setAcceptDrops(true);
            // The filter sees the drop first; left to itself, a line edit would insert the dropped
            // address as text.
            target->installEventFilter(m_dropFilter);
        }
        // The signal also comes when the focus leaves an unchanged field; ShowPicture returns at
        // once for a path it already shows.
        connect(m_pathEdits[slot], &QLineEdit::editingFinished, this,
                [this, slot] { ShowPicture(slot, m_pathEdits[slot]->text()); });
    }
    // Each resize restarts the timer, so that dragging the window's edge asks for new thumbnails
    // once it has rested for 200 ms and not at every step.
    m_resized = new QTimer(this);
    m_resized->setSingleShot(true);
    m_resized->setInterval(200);
    connect(m_resized, &QTimer::timeout, this, &OvranoDemoDialog::RenewThumbnails);
    m_thumbnails.SetDone([this](int slot, const Thumbnail& thumbnail) {
        // The detection's reply may have come first.
        m_pictureViews[slot]->SetThumbnail(thumbnail.image, thumbnail.picture);
    });

    connect(m_compareButton, &QPushButton::clicked, this, &OvranoDemoDialog::OnCompare);
    connect(m_chooseButtons[0], &QPushButton::clicked, this, [this] { OnChoosePicture(0); });
    connect(m_chooseButtons[1], &QPushButton::clicked, this, [this] { OnChoosePicture(1); });
    connect(m_cancelButton, &QPushButton::clicked, this, &OvranoDemoDialog::CancelCommand);
    // Ctrl+Q closes the window as the close button does, the settings saved.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about, &QShortcut::activated, this, &OvranoDemoDialog::ShowAbout);
}

OvranoDemoDialog::~OvranoDemoDialog() {
    m_dropFilter->Detach();
    // Reached only when the dialog is destroyed while still open, without done() or EndSession().
    // The save is quiet, because a message box must not have a half-destroyed dialog as its
    // parent.
    if (m_windowOpen) {
        m_windowOpen = false;
        AbandonCommand();
        SaveSettings(true);
    }
}

// Also forgets the files still waiting from a drop, which would otherwise follow the abandoned
// command. The runner drops the command's callback, so SetIdle has to be called here in its place.
void OvranoDemoDialog::AbandonCommand() {
    m_drops.clear();
    if (IsBusy()) {
        m_runner.Abandon();
        SetIdle();
    }
}

// Reverses what RunCommand set up. It must run exactly once for each command, as override cursors
// form a stack: one call too few leaves the wait cursor in place. Either the command's callback or
// AbandonCommand makes the call.
void OvranoDemoDialog::SetIdle() {
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    SetAnnouncedText(m_statusLabel, {});
    m_cancelButton->hide();
    AnnounceBusy(this);
}

void OvranoDemoDialog::CancelCommand() {
    if (IsBusy()) {
        AbandonCommand();
        // The path of a picture that was being sent is not taken: its field's picture shows again.
        for (int slot = 0; slot < 2; ++slot) {
            // After a comparison the paths are already on show and nothing happens here; after a
            // choice this takes back the picture that OnChoosePicture showed early.
            ShowPicture(slot, m_pathEdits[slot]->text());
        }
    }
}

void OvranoDemoDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored.
    // Loading then would overwrite what the user has typed.
    if (!event->spontaneous() && !m_windowOpen) {
        m_windowOpen = true;
        LoadSettings();
        // With this reason a line edit selects its text, so that typing replaces the stored
        // app_id.
        m_appIdEdit->setFocus(Qt::TabFocusReason);
    }
}

// Closing, accepting and rejecting all end here. The flag is cleared first because saving may open
// a message box, and a call that arrives from its event loop must not save a second time.
void OvranoDemoDialog::done(int result) {
    if (m_windowOpen) {
        m_windowOpen = false;
        AbandonCommand();
        SaveSettings(false);
    }
    QDialog::done(result);
}

// Ends the dialog without asking anything: a failed save goes to standard error, not to a message
// box that would hold up the end of the session. When done() has already saved, only the closing
// is left to do.
void OvranoDemoDialog::EndSession() {
    if (m_windowOpen) {
        m_windowOpen = false;
        AbandonCommand();
        SaveSettings(true);
    }
    QDialog::done(QDialog::Rejected);
}

void OvranoDemoDialog::LoadSettings() {
    const StoredSettings settings = ReadSettings(m_config, DefaultFileSystem());
    // Kept beside the fields; the commands and SaveSettings renew it from what is typed at that
    // moment.
    m_credentials = settings.credentials;
    m_pictureFolder = ToQString(settings.pictureFolder);
    m_appIdEdit->setText(QString::fromStdWString(m_credentials.appId));
    m_appKeyEdit->setText(QString::fromStdWString(m_credentials.appKey));
}

// Stores the credentials as typed now, with the last picture folder. An unprotected key and a
// notice go to standard error in either mode and do not count as failure; `quiet` only decides
// where a failed write is told.
void OvranoDemoDialog::SaveSettings(bool quiet) {
    m_credentials = TypedCredentials();
    const SaveResult saved = WriteSettings(
        m_config, {m_credentials, QFile::encodeName(m_pictureFolder).toStdString()}, DefaultFileSystem());
    const QString application = QCoreApplication::applicationName();
    if (saved.keyNotProtected) {
        std::fputs(qPrintable(tr("%1：app_key 未能用用户密钥（%2）保护；config.ini 保留原来的 app_key\n")
                                  .arg(application, QString::fromLocal8Bit(GetUserKeyPath()))),
                   stderr);
    }
    if (!saved.notice.Empty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(application), qPrintable(TranslatedReason(saved.notice)));
    }
    if (saved) {
        return;
    }
    // With no path known, the message still names the file.
    const QString file = m_config.path.empty() ? QStringLiteral("config.ini") : ToQString(m_config.path);
    const QString reason = ReasonOf(saved.failure);
    if (quiet) {
        std::fputs(qPrintable(tr("%1：设置未能保存到 %2：%3\n").arg(application, file, reason)), stderr);
        return;
    }
    ShowMessage(MessageKind::kApp, tr("设置未能保存到 %1").arg(file), reason);
}

Credentials OvranoDemoDialog::TypedCredentials() const {
    return {m_appIdEdit->text().toStdWString(), m_appKeyEdit->text().toStdWString()};
}

void OvranoDemoDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The places follow at once, while the costlier thumbnails wait for the timer.
    PlacePictureArea();
    m_resized->start();
}

// Asks for a sharper thumbnail where the view has outgrown the one it shows. Slots without a path
// or without a loaded image are passed over, and a shrinking view asks for nothing.
void OvranoDemoDialog::RenewThumbnails() {
    for (int slot = 0; slot < 2; ++slot) {
        const PictureView* view = m_pictureViews[slot];
        const QImage& shown = view->Picture();
        if (m_shownPaths[slot].isEmpty() || shown.isNull()) {
            continue;
        }
        // The view measures in logical pixels and the image in device pixels: 100 logical pixels
        // at a ratio of 2 make room for 200.
        const QSize room = view->contentsRect().size() * view->devicePixelRatioF();
        // The size the image would take in that room with its proportions kept, limited to the
        // picture's own size, beyond which a new thumbnail would show no more detail.
        const QSize wanted = shown.size().scaled(room, Qt::KeepAspectRatio).boundedTo(view->PictureSize());
        // A quarter more than it has, and the picture has more to give.
        if (wanted.width() * 4 > shown.width() * 5) {
            // For an image 200 px wide, 250 wanted is not enough (1000 > 1000 fails), while 251
            // is. The margin keeps small resizes from reading the file again.
            m_thumbnails.Request(slot, m_shownPaths[slot], room);
        }
    }
}

void OvranoDemoDialog::ShowResult(const QString& line) {
    SetAnnouncedText(m_resultLabel, line);
    // The new line may wrap, or wrap no longer, which changes the height left to the pictures.
    PlacePictureArea();
}

// Computes each place afresh from the table plus the window's gain or loss, never from the current
// geometry, so that repeated resizing adds up no rounding errors.
void OvranoDemoDialog::PlacePictureArea() {
    // The table's places at the opening size, stretched by what the window gained (or lost) since.
    const int extraX = width() - DluToPixelsX(kMainDialogWithPicturesCx, m_baseUnits);
    const int extraY = height() - DluToPixelsY(kMainDialogLayout.cy, m_baseUnits);
    // The first picture takes half the gain and the second the rest. Of 101 px the first grows by
    // 50; the second moves right by 50 and grows by 51, so the gap between them stays.
    const int firstExtraX = extraX / 2;
    // A result line wider than the picture area wraps; the pictures give its extra lines their height.
    const auto result = std::find_if(std::begin(kPictureAreaControls), std::end(kPictureAreaControls),
                                     [](const ControlPlace& place) { return place.name == "resultLabel"; });
    const int resultLines =
        m_resultLabel->text().isEmpty()
            ? 0
            : m_resultLabel->heightForWidth(DluToPixelsX(result->cx, m_baseUnits) + extraX);
    // Height the text needs beyond the table's. If it needs 40 px and the table gives 24, the
    // pictures end 16 px higher and the label begins 16 px higher. A short or empty line gives 0.
    const int wrapped = std::max(0, resultLines - DluToPixelsY(result->cy, m_baseUnits));
    for (const ControlPlace& place : kPictureAreaControls) {
        QRect rect(DluToPixelsX(place.x, m_baseUnits), DluToPixelsY(place.y, m_baseUnits),
                   DluToPixelsX(place.cx, m_baseUnits), DluToPixelsY(place.cy, m_baseUnits));
        if (place.name == "picture1View") {
            rect.adjust(0, 0, firstExtraX, extraY - wrapped);
        } else if (place.name == "picture2View") {
            rect.adjust(firstExtraX, 0, extraX, extraY - wrapped);
        } else if (place.name == "resultLabel") {
            rect.adjust(0, extraY - wrapped, extraX, extraY);
        } else {
            // The status line and the cancel button keep the places that the constructor gave
            // them.
            continue;
        }
        const QString name = QString::fromLatin1(place.name.data(), qsizetype(place.name.size()));
        if (QWidget* control = findChild<QWidget*>(name, Qt::FindDirectChildrenOnly)) {
            control->setGeometry(rect);
        }
    }
}

// Handles Enter itself, because no button is the default one. A line edit passes the key on to the
// window, so Enter in a field closes the dialog. The keypad's Enter carries a modifier of its own
// and is let through for that. Other keys keep QDialog's handling, Escape among them.
void OvranoDemoDialog::keyPressEvent(QKeyEvent* event) {
    const bool plainEnter = event->modifiers() == Qt::NoModifier ||
                            (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plainEnter && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
            focused->click();
        } else {
            accept();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void OvranoDemoDialog::ShowMessage(const Message& message, const QString& detail) {
    ShowMessage(message.kind, TranslatedMessage(message), detail);
}

void OvranoDemoDialog::ShowMessage(MessageKind kind, const QString& text, const QString& detail) {
    const QMessageBox::Icon icon = kind == MessageKind::kApp ? QMessageBox::Warning : QMessageBox::NoIcon;
    const QString caption = QCoreApplication::applicationName();
    CopyingMessageBox box(icon, caption, text, this);
    // Text from a reply or a file name is shown literally, with no markup interpreted.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!detail.isEmpty()) {
        box.setInformativeText(detail);
        // The label is found by Qt's internal object name. Should it not be there, the reason
        // simply keeps its usual look.
        if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            informative->setTextFormat(Qt::PlainText);
            QFont smaller = informative->font();
            // A 10 pt font becomes 8.5 pt.
            smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
            informative->setFont(smaller);
        }
    }
    // Wide enough for the whole caption beside what the window manager puts in the title bar.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int wanted = QFontMetrics(titleFont).horizontalAdvance(caption) + kTitleBarReserve;
    // A message box sizes itself from its layout, so a minimum width set on the box would not
    // last. An empty row across all columns forces the width instead: a caption of 90 px asks for
    // 250.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Blocks the caller but runs an event loop, so timers and queued calls still reach the dialog
    // in the meantime.
    box.exec();
}

void OvranoDemoDialog::ShowAbout() {
    AboutDialog about(this, QString::fromStdWString(m_service.baseUrl));
    about.exec();
}

void OvranoDemoDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // Keeps the leading separator visible, which a menu would otherwise hide.
    menu.setSeparatorsCollapsible(false);
    menu.addSeparator();
    const QAction* about = menu.addAction(tr("关于 OvranoDemo(&A)..."));
    // A dismissed menu returns null, which matches no action.
    if (menu.exec(event->globalPos()) == about) {
        ShowAbout();
    }
}

// Clears what the last comparison left, then compares the paths as they stand in the fields. The
// handler fills in faces and verdicts first, the result line next and any message last.
void OvranoDemoDialog::OnCompare() {
    m_credentials = TypedCredentials();
    for (int slot = 0; slot < 2; ++slot) {
        // Catches a path whose editing has not been reported as finished yet.
        ShowPicture(slot, m_pathEdits[slot]->text());
        m_pictureViews[slot]->ClearFace();
    }
    ShowResult({});
    // The command runs on another thread, so it gets copies of the credentials, paths and service
    // and touches no widget. Only the second function, called back on the UI thread, may do so.
    RunCommand(
        tr("正在比对…"),
        [credentials = m_credentials, path1 = m_pathEdits[0]->text().toStdWString(),
         path2 = m_pathEdits[1]->text().toStdWString(), service = m_service](std::stop_token stop) {
            return Compare(credentials, path1, path2, service, stop, DefaultFileSystem());
        },
        [this](const CommandOutcome& outcome) {
            // There may be fewer than two replies when a step failed, and there are only two views
            // to fill.
            for (std::size_t slot = 0; slot < outcome.detectionReplies.size() && slot < 2; ++slot) {
                const std::wstring& reply = outcome.detectionReplies[slot];
                ShowFace(int(slot), reply);
                // A failed exchange is the message's to tell.
                if (!reply.empty()) {
                    m_pictureViews[slot]->SetVerdict(
                        DetectionVerdict(QString::fromStdWString(reply), ReadDetectionReply(reply).why));
                }
            }
            if (outcome.similarity && outcome.comparisonReply) {
                ShowResult(
                    ResultLine(*outcome.similarity, QString::fromStdWString(*outcome.comparisonReply)));
            }
            // Last, because the message box blocks: the faces and the result are already on show
            // behind it.
            ShowOutcome(outcome);
        });
}

// Sends one picture for detection, either the dropped file or one from the chooser. The picture
// shows at once, but the path field changes only when the outcome brings a path.
void OvranoDemoDialog::OnChoosePicture(int slot, std::optional<QString> dropped) {
    // Both take the credentials as they are typed now; only picture 1's command checks them first.
    m_credentials = TypedCredentials();
    if (slot == 0) {
        if (const std::optional<Message> refusal = CheckCredentials(m_credentials)) {
            // Otherwise the second file of a dropped pair would stay queued after the refusal.
            m_drops.clear();
            ShowMessage(*refusal);
            return;
        }
    }
    const std::optional<QString> path = dropped ? dropped : ChoosePictureFile(this, m_pictureFolder);
    // The chooser was cancelled; nothing has changed so far.
    if (!path) {
        return;
    }
    // The chooser starts here next time, after a drop as well, and SaveSettings stores it.
    m_pictureFolder = QFileInfo(*path).absolutePath();
    ShowPicture(slot, *path);
    const QString status = slot == 0 ? tr("正在检测图1…") : tr("正在检测图2…");
    RunCommand(
        status,
        [credentials = m_credentials, path = QDir::toNativeSeparators(*path).toStdWString(),
         service = m_service](std::stop_token stop) {
            return SendChosenPicture(credentials, path, service, DefaultFileSystem(), std::move(stop));
        },
        [this, slot](const CommandOutcome& outcome) {
            // A path in the outcome means that the picture was taken: the field gets it, and the
            // old result, which belonged to another pair, goes. Without one the view returns to
            // the picture named in the field.
            if (outcome.path) {
                m_pathEdits[slot]->setText(QString::fromStdWString(*outcome.path));
                ShowResult({});
                if (!outcome.detectionReplies.empty()) {
                    const QString reply = QString::fromStdWString(outcome.detectionReplies.front());
                    ShowFace(slot, outcome.detectionReplies.front());
                    m_pictureViews[slot]->SetVerdict(DetectionVerdict(reply, outcome.noFace));
                }
            } else {
                ShowPicture(slot, m_pathEdits[slot]->text());
            }
            ShowOutcome(outcome);
            // After ShowOutcome, so that the next dropped picture waits until the user has closed
            // the message about this one.
            RunNextDrop();
        });
}

// Puts the window into its busy state and starts the command. Call it only when idle: the runner
// abandons a command still running without calling its handler, and that run's cursor would never
// be restored.
void OvranoDemoDialog::RunCommand(const QString& status, CommandRunner::Command command,
                                  std::function<void(const CommandOutcome&)> done) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
    SetAnnouncedText(m_statusLabel, status);
    m_cancelButton->show();
    AnnounceBusy(this);
    m_runner.Start(std::move(command), [this, done = std::move(done)](CommandOutcome outcome) {
        // Comes before the handler, which may open a message box or start the next command; both
        // need the cursor and the input filter of this run gone.
        SetIdle();
        done(outcome);
    });
}

void OvranoDemoDialog::ShowOutcome(const CommandOutcome& outcome) {
    if (outcome.payloadFailed) {
        std::fputs("GetBase64Img error\n", stdout);
        // Standard output is buffered when it is not a terminal, so the line would otherwise
        // appear late.
        std::fflush(stdout);
    }
    if (outcome.message) {
        // A reason is translated and takes precedence; the detail is shown as it came.
        ShowMessage(*outcome.message, outcome.reason.Empty() ? QString::fromStdWString(outcome.detail)
                                                             : TranslatedReason(outcome.reason));
    }
}

// Empties the view, sets the file name and requests a thumbnail, which arrives later through the
// callback set in the constructor. An unchanged path returns early and so keeps the image and its
// face boxes.
void OvranoDemoDialog::ShowPicture(int slot, const QString& path) {
    if (path == m_shownPaths[slot]) {
        return;
    }
    // RenewThumbnails reads the path from here, so it always asks for the file on show.
    m_shownPaths[slot] = path;
    m_pictureViews[slot]->SetPicture({}, {});
    m_pictureViews[slot]->SetFileName(QFileInfo(path).fileName());
    if (path.isEmpty()) {
        m_thumbnails.Forget(slot);
        return;
    }
    const QRect inside = m_pictureViews[slot]->contentsRect();
    m_thumbnails.Request(slot, path, inside.size() * m_pictureViews[slot]->devicePixelRatioF());
}

void OvranoDemoDialog::ShowFace(int slot, const std::wstring& reply) {
    FacesInReply faces = FacesOf(QString::fromStdWString(reply));
    m_pictureViews[slot]->SetFaces(std::move(faces.boxes), faces.sent);
}

// Gives the slot a drop target belongs to, or -1, which JudgeDrag reads as "no particular
// picture".
int OvranoDemoDialog::SlotOf(const QObject* target) const {
    for (int slot = 0; slot < 2; ++slot) {
        if (target == m_pathEdits[slot] || target == m_chooseButtons[slot] ||
            target == m_pictureViews[slot]) {
            return slot;
        }
    }
    return -1;
}

// Two pictures are accepted anywhere in the window, one only over a slot's own controls, since
// elsewhere it would be unclear which picture is meant. None, or three and more, are refused, as
// is everything while a command runs. The answer goes into the event, so the pointer shows it
// during the drag.
bool OvranoDemoDialog::JudgeDrag(QDropEvent* event, int slot) {
    const qsizetype count = DroppedPictures(event->mimeData()).size();
    const bool accepted = !IsBusy() && (count == 2 || (count == 1 && slot >= 0));
    if (accepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
    return accepted;
}

void OvranoDemoDialog::TakeDrop(QDropEvent* event, int slot) {
    // Judged again, since the drop is an event of its own and needs its own answer.
    if (!JudgeDrag(event, slot)) {
        return;
    }
    const QStringList paths = DroppedPictures(event->mimeData());
    if (paths.size() == 2) {
        // The order of the drag decides: its first file becomes picture 1. The new queue replaces
        // any older one.
        m_drops = {{0, paths[0]}, {1, paths[1]}};
    } else {
        m_drops = {{slot, paths[0]}};
    }
    // After the drop has ended, so that the source is not kept waiting behind a message box.
    QTimer::singleShot(0, this, &OvranoDemoDialog::RunNextDrop);
}

// Starts the next waiting file, if any. It is called from a timer and after each choice, so the
// window may have closed or a command may have started since the file was queued.
void OvranoDemoDialog::RunNextDrop() {
    if (m_drops.empty() || IsBusy() || !m_windowOpen) {
        return;
    }
    // A copy, not a reference, because the next line destroys the queue's entry.
    const auto [slot, path] = m_drops.front();
    m_drops.pop_front();
    OnChoosePicture(slot, path);
}

void OvranoDemoDialog::dragEnterEvent(QDragEnterEvent* event) {
    // On the window itself there is no slot, so only a pair is accepted.
    JudgeDrag(event, -1);
}

void OvranoDemoDialog::dragMoveEvent(QDragMoveEvent* event) {
    JudgeDrag(event, -1);
}

void OvranoDemoDialog::dropEvent(QDropEvent* event) {
    TakeDrop(event, -1);
}

// Handles drags over a slot's controls. Returning true keeps the control's own drag handling out;
// other events, leaving drags included, go on to the control.
bool OvranoDemoDialog::FilterDrop(QObject* watched, QEvent* event) {
    const int slot = SlotOf(watched);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        JudgeDrag(static_cast<QDropEvent*>(event), slot);
        return true;
    case QEvent::Drop:
        TakeDrop(static_cast<QDropEvent*>(event), slot);
        return true;
    default:
        return false;
    }
}

bool OvranoDemoDialog::eventFilter(QObject* watched, QEvent* event) {
    // While a command runs, input meant for this window is dropped, not kept for later, but for Escape
    // and the cancel button, which end the command.
    if (IsBusy() && IsInputEvent(event)) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->window() == this) {
            // Stays 0 for anything but a key press, so that releasing a key never triggers the
            // actions below.
            const int key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : 0;
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && focusWidget() == m_cancelButton) {
                // Enter presses the focused button, as at other times; the button, not being the default
                // one, would pass it on to the window, which drops it meanwhile.
                m_cancelButton->click();
                return true;
            }
            if (widget == m_cancelButton && event->type() != QEvent::Wheel) {
                // The button handles its mouse and key events as usual. A key it does not use goes
                // on to the window and passes this filter again, which is how Escape works from
                // here too.
                return QDialog::eventFilter(watched, event);
            }
            if (key == Qt::Key_Q && static_cast<QKeyEvent*>(event)->modifiers() == Qt::ControlModifier) {
                // Closing goes through done(), which abandons the command and saves the settings.
                close();
            } else if (key == Qt::Key_Escape) {
                CancelCommand();
            } else if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                // The one control that works meanwhile.
                m_cancelButton->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ovrano
