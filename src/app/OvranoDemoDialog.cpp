#include "app/OvranoDemoDialog.h"

#include "app/AboutDialog.h"
#include "app/DroppedPictures.h"
#include "app/PictureView.h"
#include "app/ProgramIcon.h"
#include "app/ReplyDetails.h"
#include "app/Translations.h"
#include "core/KeyProtection.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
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
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ovrano {
namespace {

// One entry, shown as written before its last parenthesis (HideNameFilterDetails); the patterns inside it
// do the matching (Qt splits patterns at blanks, not at semicolons). Desktop choosers match in the case
// written, hence each pattern in both cases.
const QString kPictureFilter = QStringLiteral(
    "(*.jpg;*.png;*.bmp) (*.jpg *.jpeg *.png *.bmp *.JPG *.JPEG *.PNG *.BMP *.Jpg *.Jpeg *.Png *.Bmp)");

// Room that window managers take beside the caption in a title bar (icon, buttons, padding).
constexpr int kTitleBarReserve = 160;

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
    case FsStatus::kOk:
    case FsStatus::kFailed:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

QString ToQString(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

} // namespace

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
    setWindowTitle(QStringLiteral("OvranoDemo"));
    setWindowIcon(LoadProgramIcon());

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
    m_pathEdits = {named(new QLineEdit(this), "path1Edit", tr("图1路径")),
                   named(new QLineEdit(this), "path2Edit", tr("图2路径"))};
    m_compareButton = named(new QPushButton(tr("比对"), this), "compareButton", tr("比对"));
    m_chooseButtons = {named(new QPushButton(tr("选图1"), this), "choosePicture1Button", tr("选图1")),
                       named(new QPushButton(tr("选图2"), this), "choosePicture2Button", tr("选图2"))};
    m_pictureViews = {named(new PictureView(tr("图1"), this), "picture1View", tr("图1")),
                      named(new PictureView(tr("图2"), this), "picture2View", tr("图2"))};
    m_resultLabel = named(new QLabel(this), "resultLabel", tr("比对结果"));
    m_statusLabel = named(new QLabel(this), "statusLabel", tr("状态"));
    m_cancelButton = named(new QPushButton(tr("取消"), this), "cancelButton", tr("取消"));
    for (QLabel* label : {m_appIdLabel, m_appKeyLabel, m_resultLabel, m_statusLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    m_resultLabel->setAlignment(Qt::AlignCenter);
    m_pictureViews[0]->setAccessibleDescription(tr("图1的缩略图"));
    m_pictureViews[1]->setAccessibleDescription(tr("图2的缩略图"));
    // Enter closes the dialog unless a button has the focus; no button is the default one.
    for (QPushButton* button : {m_compareButton, m_chooseButtons[0], m_chooseButtons[1], m_cancelButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    m_baseUnits = ApplyLayout(*this, kMainDialogLayout);
    PlaceControls(*this, kPictureAreaControls, m_baseUnits);
    setFixedSize(DluToPixelsX(kMainDialogWithPicturesCx, m_baseUnits),
                 DluToPixelsY(kMainDialogLayout.cy, m_baseUnits));
    m_cancelButton->hide();

    setAcceptDrops(true);
    m_dropFilter = new DropFilter(this);
    for (int slot = 0; slot < 2; ++slot) {
        for (QWidget* target : std::initializer_list<QWidget*>{m_pathEdits[slot], m_chooseButtons[slot],
                                                               m_pictureViews[slot]}) {
            target->setAcceptDrops(true);
            target->installEventFilter(m_dropFilter);
        }
        connect(m_pathEdits[slot], &QLineEdit::editingFinished, this,
                [this, slot] { ShowPicture(slot, m_pathEdits[slot]->text()); });
    }
    m_thumbnails.SetDone([this](int slot, const Thumbnail& thumbnail) {
        m_pictureViews[slot]->SetPicture(thumbnail.image, thumbnail.picture);
    });

    connect(m_compareButton, &QPushButton::clicked, this, &OvranoDemoDialog::OnCompare);
    connect(m_chooseButtons[0], &QPushButton::clicked, this, [this] { OnChoosePicture(0); });
    connect(m_chooseButtons[1], &QPushButton::clicked, this, [this] { OnChoosePicture(1); });
    connect(m_cancelButton, &QPushButton::clicked, this, &OvranoDemoDialog::CancelCommand);
    auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about, &QShortcut::activated, this, &OvranoDemoDialog::ShowAbout);
}

OvranoDemoDialog::~OvranoDemoDialog() {
    m_dropFilter->Detach();
    if (m_windowOpen) {
        m_windowOpen = false;
        AbandonCommand();
        SaveSettings(true);
    }
}

void OvranoDemoDialog::AbandonCommand() {
    m_drops.clear();
    if (IsBusy()) {
        m_runner.Abandon();
        SetIdle();
    }
}

void OvranoDemoDialog::SetIdle() {
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    m_statusLabel->clear();
    m_cancelButton->hide();
}

void OvranoDemoDialog::CancelCommand() {
    if (IsBusy()) {
        AbandonCommand();
        // The path of a picture that was being sent is not taken: its field's picture shows again.
        for (int slot = 0; slot < 2; ++slot) {
            ShowPicture(slot, m_pathEdits[slot]->text());
        }
    }
}

void OvranoDemoDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous() && !m_windowOpen) {
        m_windowOpen = true;
        LoadSettings();
        m_appIdEdit->setFocus(Qt::TabFocusReason);
    }
}

void OvranoDemoDialog::done(int result) {
    if (m_windowOpen) {
        m_windowOpen = false;
        AbandonCommand();
        SaveSettings(false);
    }
    QDialog::done(result);
}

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
    m_credentials = settings.credentials;
    m_pictureFolder = ToQString(settings.pictureFolder);
    m_appIdEdit->setText(QString::fromStdWString(m_credentials.appId));
    m_appKeyEdit->setText(QString::fromStdWString(m_credentials.appKey));
}

void OvranoDemoDialog::SaveSettings(bool quiet) {
    m_credentials = TypedCredentials();
    const SaveResult saved = WriteSettings(
        m_config, {m_credentials, QFile::encodeName(m_pictureFolder).toStdString()}, DefaultFileSystem());
    const QString application = QCoreApplication::applicationName();
    if (saved.keyNotProtected) {
        std::fprintf(stderr,
                     "%s: the application key could not be protected with the user key (%s); "
                     "config.ini keeps the app_key it had\n",
                     qPrintable(application), GetUserKeyPath().c_str());
    }
    if (saved) {
        return;
    }
    const QString file = m_config.path.empty() ? QStringLiteral("config.ini") : ToQString(m_config.path);
    const QString reason = ReasonOf(saved.failure);
    if (quiet) {
        std::fprintf(stderr, "%s: the settings could not be saved to %s: %s\n", qPrintable(application),
                     qPrintable(file), qPrintable(reason));
        return;
    }
    ShowMessage(MessageKind::kApp, tr("设置未能保存到 %1").arg(file), reason);
}

Credentials OvranoDemoDialog::TypedCredentials() const {
    return {m_appIdEdit->text().toStdWString(), m_appKeyEdit->text().toStdWString()};
}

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
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    if (!detail.isEmpty()) {
        box.setInformativeText(detail);
        if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            informative->setTextFormat(Qt::PlainText);
            QFont smaller = informative->font();
            smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
            informative->setFont(smaller);
        }
    }
    // Wide enough for the whole caption beside what the window manager puts in the title bar.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int wanted = QFontMetrics(titleFont).horizontalAdvance(caption) + kTitleBarReserve;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

void OvranoDemoDialog::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

void OvranoDemoDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const QAction* about = menu.addAction(tr("关于 OvranoDemo(&A)..."));
    if (menu.exec(event->globalPos()) == about) {
        ShowAbout();
    }
}

void OvranoDemoDialog::OnCompare() {
    m_credentials = TypedCredentials();
    for (int slot = 0; slot < 2; ++slot) {
        ShowPicture(slot, m_pathEdits[slot]->text());
        m_pictureViews[slot]->ClearFace();
    }
    m_resultLabel->clear();
    RunCommand(
        tr("正在比对…"),
        [credentials = m_credentials, path1 = m_pathEdits[0]->text().toStdWString(),
         path2 = m_pathEdits[1]->text().toStdWString(), service = m_service](std::stop_token stop) {
            return Compare(credentials, path1, path2, service, stop, DefaultFileSystem());
        },
        [this](const CommandOutcome& outcome) {
            for (std::size_t slot = 0; slot < outcome.detectionReplies.size() && slot < 2; ++slot) {
                ShowFace(int(slot), outcome.detectionReplies[slot]);
            }
            if (outcome.similarity && outcome.comparisonReply) {
                m_resultLabel->setText(
                    ResultLine(*outcome.similarity, QString::fromStdWString(*outcome.comparisonReply)));
            }
            ShowOutcome(outcome);
        });
}

void OvranoDemoDialog::OnChoosePicture(int slot, std::optional<QString> dropped) {
    // Both take the credentials as they are typed now; only picture 1's command checks them first.
    m_credentials = TypedCredentials();
    if (slot == 0) {
        if (const std::optional<Message> refusal = CheckCredentials(m_credentials)) {
            m_drops.clear();
            ShowMessage(*refusal);
            return;
        }
    }
    const std::optional<QString> path = dropped ? dropped : ChoosePictureFile();
    if (!path) {
        return;
    }
    m_pictureFolder = QFileInfo(*path).absolutePath();
    ShowPicture(slot, *path);
    const QString status = slot == 0 ? tr("正在检测图1…") : tr("正在检测图2…");
    RunCommand(
        status,
        [credentials = m_credentials, path = QDir::toNativeSeparators(*path).toStdWString(),
         service = m_service](std::stop_token) {
            return SendChosenPicture(credentials, path, service, DefaultFileSystem());
        },
        [this, slot](const CommandOutcome& outcome) {
            if (outcome.path) {
                m_pathEdits[slot]->setText(QString::fromStdWString(*outcome.path));
                m_resultLabel->clear();
                if (!outcome.detectionReplies.empty()) {
                    ShowFace(slot, outcome.detectionReplies.front());
                }
            } else {
                ShowPicture(slot, m_pathEdits[slot]->text());
            }
            ShowOutcome(outcome);
            RunNextDrop();
        });
}

std::optional<QString> OvranoDemoDialog::ChoosePictureFile() {
    QFileDialog dialog(this, tr("请选择人物头像"));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setNameFilter(kPictureFilter);
    if (!m_pictureFolder.isEmpty() && QFileInfo(m_pictureFolder).isDir()) {
        dialog.setDirectory(m_pictureFolder);
    }
    // Qt's own chooser (where the desktop offers none) within the screen at any scale.
    if (const QScreen* screen = this->screen()) {
        const QSize room = screen->availableGeometry().size() * 9 / 10;
        dialog.setMaximumSize(room);
        dialog.resize(dialog.sizeHint().boundedTo(room));
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.first();
}

void OvranoDemoDialog::RunCommand(const QString& status, CommandRunner::Command command,
                                  std::function<void(const CommandOutcome&)> done) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
    m_statusLabel->setText(status);
    m_cancelButton->show();
    m_runner.Start(std::move(command), [this, done = std::move(done)](CommandOutcome outcome) {
        SetIdle();
        done(outcome);
    });
}

void OvranoDemoDialog::ShowOutcome(const CommandOutcome& outcome) {
    if (outcome.payloadFailed) {
        std::fputs("GetBase64Img error\n", stdout);
        std::fflush(stdout);
    }
    if (outcome.message) {
        ShowMessage(*outcome.message, outcome.reason.Empty() ? QString::fromStdWString(outcome.detail)
                                                             : TranslatedReason(outcome.reason));
    }
}

void OvranoDemoDialog::ShowPicture(int slot, const QString& path) {
    if (path == m_shownPaths[slot]) {
        return;
    }
    m_shownPaths[slot] = path;
    m_pictureViews[slot]->SetPicture({}, {});
    if (path.isEmpty()) {
        m_thumbnails.Forget(slot);
        return;
    }
    const QRect inside = m_pictureViews[slot]->contentsRect();
    m_thumbnails.Request(slot, path, inside.size() * m_pictureViews[slot]->devicePixelRatioF());
}

void OvranoDemoDialog::ShowFace(int slot, const std::wstring& reply) {
    if (const std::optional<FaceInReply> face = FaceOf(QString::fromStdWString(reply))) {
        m_pictureViews[slot]->SetFace(face->box, face->sent);
    } else {
        m_pictureViews[slot]->ClearFace();
    }
}

int OvranoDemoDialog::SlotOf(const QObject* target) const {
    for (int slot = 0; slot < 2; ++slot) {
        if (target == m_pathEdits[slot] || target == m_chooseButtons[slot] ||
            target == m_pictureViews[slot]) {
            return slot;
        }
    }
    return -1;
}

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
    if (!JudgeDrag(event, slot)) {
        return;
    }
    const QStringList paths = DroppedPictures(event->mimeData());
    if (paths.size() == 2) {
        m_drops = {{0, paths[0]}, {1, paths[1]}};
    } else {
        m_drops = {{slot, paths[0]}};
    }
    // After the drop has ended, so that the source is not kept waiting behind a message box.
    QTimer::singleShot(0, this, &OvranoDemoDialog::RunNextDrop);
}

void OvranoDemoDialog::RunNextDrop() {
    if (m_drops.empty() || IsBusy() || !m_windowOpen) {
        return;
    }
    const auto [slot, path] = m_drops.front();
    m_drops.pop_front();
    OnChoosePicture(slot, path);
}

void OvranoDemoDialog::dragEnterEvent(QDragEnterEvent* event) {
    JudgeDrag(event, -1);
}

void OvranoDemoDialog::dragMoveEvent(QDragMoveEvent* event) {
    JudgeDrag(event, -1);
}

void OvranoDemoDialog::dropEvent(QDropEvent* event) {
    TakeDrop(event, -1);
}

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
            if (widget == m_cancelButton && event->type() != QEvent::Wheel) {
                return QDialog::eventFilter(watched, event);
            }
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                CancelCommand();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ovrano
