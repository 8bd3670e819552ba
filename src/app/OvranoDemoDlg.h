// The program's main window: the credential fields 1001 and 1002, the picture path fields 1008 and
// 1009, and the buttons that run the comparison commands (CompareWorkflow). It loads the credentials
// from config.ini when it opens and saves them once when it closes, whichever way it closes (Enter,
// Escape, the close button, the window manager). Its context menu holds the About command.
//
// Message boxes and the file chooser run modally with exec(), so the commands block until the user
// answers; each is a child of this dialog (QApplication::activeModalWidget() while it is open).
#pragma once

#include "app/TemplateDialog.h"
#include "core/CompareWorkflow.h"

#include <QIcon>
#include <string>

class QLineEdit;

namespace ovrano {

class COvranoDemoDlg : public CTemplateDialog, public WorkflowView {
    Q_OBJECT
public:
    explicit COvranoDemoDlg(QWidget* parent = nullptr);
    // Saves the credentials if the window is still open (it was never closed through done()).
    ~COvranoDemoDlg() override;

    // true: fields 1001 and 1002 into m_appId and m_appKey; false: the members into the fields.
    void UpdateData(bool saveAndValidate);

    // WorkflowView
    void UpdateData() override;
    std::wstring AppId() const override { return m_appId; }
    std::wstring AppKey() const override { return m_appKey; }
    std::wstring GetDlgItemText(int id) const override;
    void SetDlgItemText(int id, const std::wstring& text) override;
    void AppMessageBox(const std::wstring& text) override;
    void DialogMessageBox(const std::wstring& text) override;
    std::optional<std::wstring> ChooseOpenFile(const std::wstring& title) override;
    void BeginBusy() override;
    void EndBusy() override;

    // The dialog's system commands: an id whose bits above the lowest four are kIdmAboutBox opens the
    // About box modally; other ids do nothing.
    void OnSysCommand(unsigned id);

    void OnBnClickedCompare();
    void OnBnClickedSelectPic1();
    void OnBnClickedSelectPic2();

    // Ends the dialog; the first call after opening saves the credentials while the fields exist.
    void done(int result) override;

protected:
    void OnOK() override;
    void OnCommand(int id) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog();
    void OnDestroy();
    void LoadSettings();
    void SaveSettings();
    QLineEdit* Edit(int id) const;

    QIcon m_icon;
    std::string m_configPath;
    std::wstring m_appId;
    std::wstring m_appKey;
    bool m_windowOpen = false;
    CompareWorkflow m_workflow{*this};
};

} // namespace ovrano
