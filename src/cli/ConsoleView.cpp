/*
 * Plays the part of a dialog on a terminal: messages reach Show, which prints each one at once, or
 * in JSON mode keeps the first as the error. A similarity arrives on its own path through
 * OnSimilarity, and PrintJson turns whichever was kept into the final object, so it has to be
 * called after the comparison.
 */
#include "cli/ConsoleView.h"

#include "net/TextConv.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <memory>
#include <utility>

namespace ovrano {

ConsoleView::ConsoleView(std::wstring appId, std::wstring appKey, std::wstring path1, std::wstring path2,
                         bool json)
    : m_appId(std::move(appId)), m_appKey(std::move(appKey)), m_path1(std::move(path1)),
      m_path2(std::move(path2)), m_json(json) {}

std::wstring ConsoleView::GetDlgItemText(int id) const {
    return id == kIdPath1 ? m_path1 : id == kIdPath2 ? m_path2 : std::wstring();
}

void ConsoleView::SetDlgItemText(int id, const std::wstring& text) {
    if (id == kIdPath1) {
        m_path1 = text;
    } else if (id == kIdPath2) {
        m_path2 = text;
    }
}

// The terminal has no chooser: the paths come from the command line.
std::optional<std::wstring> ConsoleView::ChooseOpenFile(const std::wstring&) {
    return std::nullopt;
}

void ConsoleView::Show(const std::wstring& text) {
    if (m_json) {
        // The first message is kept and later ones are dropped, and none counts as an error once a
        // similarity is known.
        if (!m_similarity && !m_error) {
            m_error = text;
        }
        return;
    }
    std::string line = WideToAnsi(text);
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void ConsoleView::PrintJson() const {
    struct Deleter {
        void operator()(cJSON* node) const { cJSON_Delete(node); }
    };
    std::unique_ptr<cJSON, Deleter> object(cJSON_CreateObject());
    if (m_similarity) {
        cJSON_AddNumberToObject(object.get(), "similarity", *m_similarity);
    } else {
        cJSON_AddStringToObject(object.get(), "error",
                                WideToAnsi(m_error.value_or(L"the comparison reply is not JSON")).c_str());
    }
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object.get()), &cJSON_free);
    // cJSON_PrintUnformatted gives null when it fails, and an empty object is printed then, so a
    // reader still gets one line of JSON.
    std::printf("%s\n", text ? text.get() : "{}");
    std::fflush(stdout);
}

} // namespace ovrano
