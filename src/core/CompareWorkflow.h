// The three commands of the main window: compare the two chosen pictures, choose picture 1, choose
// picture 2. Each drives one OvranoApi, reads the service's JSON replies, and reports every outcome
// through the view, ending at its first failure. Free of any toolkit: the desktop dialog and the
// command-line front end each implement WorkflowView.
#pragma once

#include <optional>
#include <string>

struct cJSON;

namespace ovrano {

inline constexpr int kIdAppId = 1001;
inline constexpr int kIdAppKey = 1002;
inline constexpr int kIdPath1 = 1008;
inline constexpr int kIdPath2 = 1009;

// What the commands need of the window that runs them.
class WorkflowView {
public:
    virtual ~WorkflowView() = default;

    // Takes the credential fields' texts into the members that AppId() and AppKey() return.
    virtual void UpdateData() = 0;
    virtual std::wstring AppId() const = 0;
    virtual std::wstring AppKey() const = 0;

    // Text of path field kIdPath1 or kIdPath2.
    virtual std::wstring GetDlgItemText(int id) const = 0;
    virtual void SetDlgItemText(int id, const std::wstring& text) = 0;

    // Modal message boxes with one OK button: the application's (warning icon) and the dialog's own
    // (no icon). Both return when the user has closed them.
    virtual void AppMessageBox(const std::wstring& text) = 0;
    virtual void DialogMessageBox(const std::wstring& text) = 0;

    // Open-file chooser with this title and one filter entry over jpg, png and bmp; nullopt when
    // cancelled.
    virtual std::optional<std::wstring> ChooseOpenFile(const std::wstring& title) = 0;

    // Around each exchange with the service, so that the window can show that it is busy.
    virtual void BeginBusy() {}
    virtual void EndBusy() {}

    // The similarity of a finished comparison, just before its message is shown; for front ends that
    // report the number itself.
    virtual void OnSimilarity(double /*value*/) {}
};

class CompareWorkflow {
public:
    explicit CompareWorkflow(WorkflowView& view);

    void OnBnClickedCompare();
    void OnBnClickedSelectPic1();
    void OnBnClickedSelectPic2();

private:
    void SelectPicture(int pathField);

    WorkflowView& m_view;
};

// valuestring of the first node named "face_id" (case-sensitive) met by the walk down the chain of
// first children; null when there is none or its value is not a string. Points into `document`.
const char* FindFaceId(const cJSON* document);

} // namespace ovrano
