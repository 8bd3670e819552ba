// The compare command's window for a terminal: the two paths are fixed, the credentials given, and
// every message goes to standard output, as text lines or, in JSON mode, as one object at the end.
#pragma once

#include "core/CompareWorkflow.h"

#include <optional>
#include <string>

namespace ovrano {

class ConsoleView : public WorkflowView {
public:
    ConsoleView(std::wstring appId, std::wstring appKey, std::wstring path1, std::wstring path2, bool json);

    void UpdateData() override {}
    std::wstring AppId() const override { return m_appId; }
    std::wstring AppKey() const override { return m_appKey; }
    std::wstring GetDlgItemText(int id) const override;
    void SetDlgItemText(int id, const std::wstring& text) override;
    void AppMessageBox(const std::wstring& text) override { Show(text); }
    void DialogMessageBox(const std::wstring& text) override { Show(text); }
    std::optional<std::wstring> ChooseOpenFile(const std::wstring& title) override;
    void OnSimilarity(double value) override { m_similarity = value; }

    // True once the similarity message has been shown.
    bool Succeeded() const { return m_similarity.has_value(); }
    // JSON mode: prints {"similarity": n}, or {"error": "<the message shown>"}; a comparison reply that
    // is not JSON shows no message and gets a text of its own.
    void PrintJson() const;

private:
    void Show(const std::wstring& text);

    std::wstring m_appId;
    std::wstring m_appKey;
    std::wstring m_path1;
    std::wstring m_path2;
    bool m_json;
    std::optional<double> m_similarity;
    std::optional<std::wstring> m_error;
};

} // namespace ovrano
