/*
 * Moves the two credentials between the dialog's fields and the configuration file, and serves the
 * comparison workflow as its view: field access, message boxes, file choice and the wait cursor.
 * The first show loads the credentials, and done() or else the destructor saves them, with
 * m_windowOpen pairing each load with a single save. Button ids enter through OnCommand and go on
 * to m_workflow, which was built with a reference to this dialog and works through the
 * WorkflowView overrides. AppId() and AppKey() return member copies, so they are only as fresh as
 * the last UpdateData.
 */
#include "app/OvranoDemoDlg.h"

#include "app/AboutDlg.h"
#include "app/ProgramIcon.h"
#include "core/Settings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QShowEvent>

namespace ovrano {

namespace {

// One entry, shown as written here; HideNameFilterDetails shows the text before the last parenthesis
// and the patterns inside it do the matching (Qt splits patterns at blanks, not at semicolons).
const QString kPictureFilter = QStringLiteral("(*.jpg;*.png;*.bmp) (*.jpg *.png *.bmp)");

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const std::wstring& text) {
    QMessageBox box(icon, QCoreApplication::applicationName(), QString::fromStdWString(text), QMessageBox::Ok,
                    parent);
    // With the default automatic format Qt would render text that looks like HTML as markup;
    // messages have to appear literally.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

COvranoDemoDlg::COvranoDemoDlg(QWidget* parent)
    : CTemplateDialog(kOvranoDemoDialog, parent), m_icon(LoadProgramIcon()) {}

// This body runs before the base class destructors, so the fields can still be read for the save.
COvranoDemoDlg::~COvranoDemoDlg() {
    if (m_windowOpen) {
        m_windowOpen = false;
        OnDestroy();
    }
}

void COvranoDemoDlg::showEvent(QShowEvent* event) {
    CTemplateDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window. The flag also keeps a hide and show without done() from loading over text the user
    // has typed.
    if (!event->spontaneous() && !m_windowOpen) {
        m_windowOpen = true;
        OnInitDialog();
    }
}

void COvranoDemoDlg::OnInitDialog() {
    setWindowIcon(m_icon);
    // The path has to be set before LoadSettings reads from it, and the save on closing writes to
    // the same one.
    m_configPath = GetConfigPath();
    LoadSettings();
    // A line edit selects its whole text when focus arrives with the Tab reason, and setText
    // clears a selection, so the fields are filled first.
    if (QWidget* first = GetDlgItem(kIdAppId)) {
        first->setFocus(Qt::TabFocusReason);
    }
}

void COvranoDemoDlg::done(int result) {
    if (m_windowOpen) {
        // Cleared before the save, so that neither a second done() nor the destructor saves again.
        // The result plays no part: a cancelled dialog saves as well.
        m_windowOpen = false;
        OnDestroy();
    }
    CTemplateDialog::done(result);
}

void COvranoDemoDlg::OnDestroy() {
    SaveSettings();
}

void COvranoDemoDlg::LoadSettings() {
    Credentials credentials = ReadCredentials(m_configPath);
    m_appId = std::move(credentials.appId);
    m_appKey = std::move(credentials.appKey);
    UpdateData(false);
}

void COvranoDemoDlg::SaveSettings() {
    // Pulls the fields first, so text typed since the last command is saved too.
    UpdateData(true);
    WriteCredentials(m_configPath, Credentials{m_appId, m_appKey});
}

QLineEdit* COvranoDemoDlg::Edit(int id) const {
    return qobject_cast<QLineEdit*>(GetDlgItem(id));
}

// Both ids must name line edits, since the pointers are used directly; GetDlgItemText and
// SetDlgItemText accept other ids and then return an empty string or do nothing.
void COvranoDemoDlg::UpdateData(bool saveAndValidate) {
    QLineEdit* idEdit = Edit(kIdAppId);
    QLineEdit* keyEdit = Edit(kIdAppKey);
    if (saveAndValidate) {
        m_appId = idEdit->text().toStdWString();
        m_appKey = keyEdit->text().toStdWString();
    } else {
        idEdit->setText(QString::fromStdWString(m_appId));
        keyEdit->setText(QString::fromStdWString(m_appKey));
    }
}

void COvranoDemoDlg::UpdateData() {
    UpdateData(true);
}

std::wstring COvranoDemoDlg::GetDlgItemText(int id) const {
    const QLineEdit* edit = Edit(id);
    return edit == nullptr ? std::wstring() : edit->text().toStdWString();
}

void COvranoDemoDlg::SetDlgItemText(int id, const std::wstring& text) {
    if (QLineEdit* edit = Edit(id)) {
        edit->setText(QString::fromStdWString(text));
    }
}

void COvranoDemoDlg::AppMessageBox(const std::wstring& text) {
    ShowMessageBox(this, QMessageBox::Warning, text);
}

void COvranoDemoDlg::DialogMessageBox(const std::wstring& text) {
    ShowMessageBox(this, QMessageBox::NoIcon, text);
}

std::optional<std::wstring> COvranoDemoDlg::ChooseOpenFile(const std::wstring& title) {
    QFileDialog dialog(this, QString::fromStdWString(title));
    // Our own dialog everywhere, so that the extensions match in any letter case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A name typed without an extension gets this one: "face" is looked up as "face.jpg".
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

// Qt keeps override cursors on a stack for the whole application, so each BeginBusy needs exactly
// one EndBusy.
void COvranoDemoDlg::BeginBusy() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void COvranoDemoDlg::EndBusy() {
    QApplication::restoreOverrideCursor();
}

void COvranoDemoDlg::OnOK() {
    UpdateData(true);
    // accept() ends in done(), which saves the credentials.
    accept();
}

void COvranoDemoDlg::OnCommand(int id) {
    switch (id) {
    case kIdCompare:
        OnBnClickedCompare();
        break;
    case kIdSelectPic1:
        OnBnClickedSelectPic1();
        break;
    case kIdSelectPic2:
        OnBnClickedSelectPic2();
        break;
    default:
        break;
    }
}

void COvranoDemoDlg::OnBnClickedCompare() {
    m_workflow.OnBnClickedCompare();
}

void COvranoDemoDlg::OnBnClickedSelectPic1() {
    m_workflow.OnBnClickedSelectPic1();
}

void COvranoDemoDlg::OnBnClickedSelectPic2() {
    m_workflow.OnBnClickedSelectPic2();
}

void COvranoDemoDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addSeparator();
    QAction* about = menu.addAction(QString::fromUtf8(kAboutMenuText));
    about->setData(kIdmAboutBox);
    // A menu dismissed without a choice returns null; otherwise the command id travels in the
    // action's data.
    if (const QAction* chosen = menu.exec(event->globalPos())) {
        OnSysCommand(chosen->data().toUInt());
    }
}

void COvranoDemoDlg::OnSysCommand(unsigned id) {
    // The mask ignores the lowest four bits: 0x1230 and 0x1237 both compare as 0x1230.
    if ((id & 0xFFF0) == kIdmAboutBox) {
        CAboutDlg about(this);
        about.exec();
    }
}

} // namespace ovrano
