#include "app/OvranoDemoDialog.h"

#include "app/AboutDialog.h"
#include "app/ProgramIcon.h"
#include "core/KeyProtection.h"
#include "core/Settings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <cstdio>

namespace ovrano {
namespace {

// One entry, shown as written here; HideNameFilterDetails shows the text before the last parenthesis
// and the patterns inside it do the matching (Qt splits patterns at blanks, not at semicolons).
const QString kPictureFilter = QStringLiteral("(*.jpg;*.png;*.bmp) (*.jpg *.png *.bmp)");

constexpr const char* kAboutMenuText = "关于 OvranoDemo(&A)...";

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

} // namespace

OvranoDemoDialog::OvranoDemoDialog(ServiceTarget service, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_service(std::move(service)) {
    setWindowTitle(QStringLiteral("OvranoDemo"));
    setWindowIcon(LoadProgramIcon());

    const auto named = [this](auto* widget, const char* name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    m_appIdEdit = named(new QLineEdit(this), "appIdEdit");
    m_appKeyEdit = named(new QLineEdit(this), "appKeyEdit");
    m_appKeyEdit->setEchoMode(QLineEdit::Password);
    m_appIdLabel = named(new QLabel(QStringLiteral("app_id:"), this), "appIdLabel");
    m_appKeyLabel = named(new QLabel(QStringLiteral("app_key:"), this), "appKeyLabel");
    m_path1Edit = named(new QLineEdit(this), "path1Edit");
    m_path2Edit = named(new QLineEdit(this), "path2Edit");
    m_compareButton = named(new QPushButton(QStringLiteral("比对"), this), "compareButton");
    m_choosePicture1Button = named(new QPushButton(QStringLiteral("选图1"), this), "choosePicture1Button");
    m_choosePicture2Button = named(new QPushButton(QStringLiteral("选图2"), this), "choosePicture2Button");
    for (QLabel* label : {m_appIdLabel, m_appKeyLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // Enter closes the dialog unless a button has the focus; no button is the default one.
    for (QPushButton* button : {m_compareButton, m_choosePicture1Button, m_choosePicture2Button}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    m_baseUnits = ApplyLayout(*this, kMainDialogLayout);

    connect(m_compareButton, &QPushButton::clicked, this, &OvranoDemoDialog::OnCompare);
    connect(m_choosePicture1Button, &QPushButton::clicked, this,
            [this] { OnChoosePicture(m_path1Edit, true); });
    connect(m_choosePicture2Button, &QPushButton::clicked, this,
            [this] { OnChoosePicture(m_path2Edit, false); });
}

OvranoDemoDialog::~OvranoDemoDialog() {
    if (m_windowOpen) {
        m_windowOpen = false;
        AbandonCommand();
        SaveSettings();
    }
}

void OvranoDemoDialog::AbandonCommand() {
    if (IsBusy()) {
        m_runner.Abandon();
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
}

void OvranoDemoDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous() && !m_windowOpen) {
        m_windowOpen = true;
        m_configPath = GetConfigPath();
        LoadSettings();
        m_appIdEdit->setFocus(Qt::TabFocusReason);
    }
}

void OvranoDemoDialog::done(int result) {
    if (m_windowOpen) {
        m_windowOpen = false;
        AbandonCommand();
        SaveSettings();
    }
    QDialog::done(result);
}

void OvranoDemoDialog::LoadSettings() {
    m_credentials = ReadCredentials(m_configPath);
    m_appIdEdit->setText(QString::fromStdWString(m_credentials.appId));
    m_appKeyEdit->setText(QString::fromStdWString(m_credentials.appKey));
}

void OvranoDemoDialog::SaveSettings() {
    m_credentials = TypedCredentials();
    if (WriteCredentials(m_configPath, m_credentials).keyNotProtected) {
        std::fprintf(stderr,
                     "%s: the application key could not be protected with the user key (%s); "
                     "config.ini keeps the app_key it had\n",
                     qPrintable(QCoreApplication::applicationName()), GetUserKeyPath().c_str());
    }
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

void OvranoDemoDialog::ShowMessage(const Message& message) {
    const QMessageBox::Icon icon =
        message.kind == MessageKind::kApp ? QMessageBox::Warning : QMessageBox::NoIcon;
    const QString caption = QCoreApplication::applicationName();
    QMessageBox box(icon, caption, QString::fromStdWString(message.text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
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
    // Styles hide a leading separator unless told otherwise, and some draw it in the menu's own
    // colour; this one is always a visible line.
    menu.setSeparatorsCollapsible(false);
    menu.setStyleSheet(QStringLiteral("QMenu::separator { height: 1px; background: palette(mid); "
                                      "margin: 4px 6px; }"));
    menu.addSeparator();
    const QAction* about = menu.addAction(QString::fromUtf8(kAboutMenuText));
    if (menu.exec(event->globalPos()) == about) {
        ShowAbout();
    }
}

void OvranoDemoDialog::OnCompare() {
    m_credentials = TypedCredentials();
    RunCommand([credentials = m_credentials, path1 = m_path1Edit->text().toStdWString(),
                path2 = m_path2Edit->text().toStdWString(), service = m_service](
                   std::stop_token stop) { return Compare(credentials, path1, path2, service, stop); },
               [this](const CommandOutcome& outcome) { ShowOutcome(outcome); });
}

void OvranoDemoDialog::OnChoosePicture(QLineEdit* pathEdit, bool checkCredentials) {
    if (checkCredentials) {
        m_credentials = TypedCredentials();
        if (const std::optional<Message> refusal = CheckCredentials(m_credentials)) {
            ShowMessage(*refusal);
            return;
        }
    }
    const std::optional<std::wstring> path = ChoosePictureFile();
    if (!path) {
        return;
    }
    RunCommand([credentials = m_credentials, path = *path, service = m_service](
                   std::stop_token) { return SendChosenPicture(credentials, path, service); },
               [this, pathEdit](const CommandOutcome& outcome) {
                   if (outcome.path) {
                       pathEdit->setText(QString::fromStdWString(*outcome.path));
                   }
                   ShowOutcome(outcome);
               });
}

std::optional<std::wstring> OvranoDemoDialog::ChoosePictureFile() {
    QFileDialog dialog(this, QString::fromStdWString(kChooserTitle));
    // Our own chooser everywhere, so that the extensions match in any letter case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setNameFilter(kPictureFilter);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(chosen.first()).toStdWString();
}

void OvranoDemoDialog::RunCommand(CommandRunner::Command command,
                                  std::function<void(const CommandOutcome&)> done) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
    m_runner.Start(std::move(command), [this, done = std::move(done)](CommandOutcome outcome) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
        done(outcome);
    });
}

void OvranoDemoDialog::ShowOutcome(const CommandOutcome& outcome) {
    if (outcome.payloadFailed) {
        std::fputs("GetBase64Img error\n", stdout);
        std::fflush(stdout);
    }
    if (outcome.message) {
        ShowMessage(*outcome.message);
    }
}

bool OvranoDemoDialog::eventFilter(QObject* watched, QEvent* event) {
    // While a command runs, input meant for this window is dropped, not kept for later.
    if (IsBusy() && IsInputEvent(event)) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->window() == this) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ovrano
