#include "core/CompareWorkflow.h"

#include "core/OvranoApi.h"
#include "net/TextConv.h"

#include <charconv>
#include <cjson/cJSON.h>
#include <cstring>
#include <memory>

namespace ovrano {

namespace {

constexpr const wchar_t* kMsgNoCredentials = L"app_id 和 app_key 不能为空!\n";
constexpr const wchar_t* kMsgNoPath = L"路径不可为空";
constexpr const wchar_t* kMsgNoPayload = L"图片太大, 请选择小于3M的图片!\n";
constexpr const wchar_t* kMsgDetect1Failed = L"检测图1异常";
constexpr const wchar_t* kMsgDetect2Failed = L"检测图2异常";
constexpr const wchar_t* kMsgCompareFailed = L"fail";
constexpr const wchar_t* kChooserTitle = L"请选择人物头像";

struct JsonDeleter {
    void operator()(cJSON* node) const { cJSON_Delete(node); }
};
using JsonDocument = std::unique_ptr<cJSON, JsonDeleter>;

// Null for an empty reply (a failed exchange) and for text that is not JSON.
JsonDocument ReadReply(const std::wstring& reply) {
    const std::string text = WideToAnsi(reply);
    return JsonDocument(cJSON_Parse(text.c_str()));
}

// Empty when the reply is not JSON or carries no usable face id.
std::wstring FaceIdOf(const std::wstring& reply) {
    const JsonDocument document = ReadReply(reply);
    const char* faceId = FindFaceId(document.get());
    return faceId ? AnsiToWide(faceId) : std::wstring();
}

// "\n 相似度:" + value with two decimals and "." as decimal point whatever the locale + "%".
std::wstring SimilarityMessage(double value) {
    char digits[400];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    std::wstring message = L"\n 相似度:";
    if (ec == std::errc()) {
        message.append(digits, end);
    }
    message += L"%";
    return message;
}

class BusyScope {
public:
    explicit BusyScope(WorkflowView& view) : m_view(view) { m_view.BeginBusy(); }
    ~BusyScope() { m_view.EndBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    WorkflowView& m_view;
};

} // namespace

const char* FindFaceId(const cJSON* document) {
    if (!document) {
        return nullptr;
    }
    for (const cJSON* level = document->child; level; level = level->child) {
        for (const cJSON* node = level; node; node = node->next) {
            if (node->string && std::strcmp(node->string, "face_id") == 0) {
                return node->valuestring;
            }
        }
    }
    return nullptr;
}

CompareWorkflow::CompareWorkflow(WorkflowView& view) : m_view(view) {}

void CompareWorkflow::OnBnClickedCompare() {
    m_view.UpdateData();
    if (m_view.AppId().empty() || m_view.AppKey().empty()) {
        m_view.AppMessageBox(kMsgNoCredentials);
        return;
    }
    const std::wstring path1 = m_view.GetDlgItemText(kIdPath1);
    const std::wstring path2 = m_view.GetDlgItemText(kIdPath2);
    if (path1.empty() || path2.empty()) {
        m_view.DialogMessageBox(kMsgNoPath);
        return;
    }

    OvranoApi api(m_view.AppId(), m_view.AppKey());
    std::wstring reply;

    struct Detection {
        const std::wstring& path;
        const wchar_t* failure;
        std::wstring faceId;
    };
    Detection detections[] = {{path1, kMsgDetect1Failed, {}}, {path2, kMsgDetect2Failed, {}}};
    for (Detection& detection : detections) {
        bool sent;
        {
            BusyScope busy(m_view);
            sent = api.CheckFace(detection.path, reply);
        }
        if (!sent) {
            m_view.AppMessageBox(kMsgNoPayload);
            return;
        }
        detection.faceId = FaceIdOf(reply);
        if (detection.faceId.empty()) {
            m_view.DialogMessageBox(detection.failure);
            return;
        }
    }

    bool compared;
    {
        BusyScope busy(m_view);
        compared = api.MatchCompare(detections[0].faceId, detections[1].faceId, reply);
    }
    if (!compared) {
        m_view.DialogMessageBox(kMsgCompareFailed);
        return;
    }
    const JsonDocument document = ReadReply(reply);
    if (!document) {
        return;
    }
    const cJSON* similarity = cJSON_GetObjectItem(document.get(), "similarity");
    const double value = similarity ? similarity->valuedouble : 0.0;
    m_view.OnSimilarity(value);
    m_view.AppMessageBox(SimilarityMessage(value));
}

void CompareWorkflow::OnBnClickedSelectPic1() {
    m_view.UpdateData();
    if (m_view.AppId().empty() || m_view.AppKey().empty()) {
        m_view.AppMessageBox(kMsgNoCredentials);
        return;
    }
    SelectPicture(kIdPath1);
}

// Picture 2 opens the chooser at once and sends with the credentials as they stand, even empty ones.
void CompareWorkflow::OnBnClickedSelectPic2() {
    SelectPicture(kIdPath2);
}

void CompareWorkflow::SelectPicture(int pathField) {
    const std::optional<std::wstring> path = m_view.ChooseOpenFile(kChooserTitle);
    if (!path) {
        return;
    }
    OvranoApi api(m_view.AppId(), m_view.AppKey());
    std::wstring reply;
    bool sent;
    {
        BusyScope busy(m_view);
        sent = api.CheckFace(*path, reply);
    }
    if (sent) {
        m_view.SetDlgItemText(pathField, *path);
    } else {
        m_view.AppMessageBox(kMsgNoPayload);
    }
}

} // namespace ovrano
