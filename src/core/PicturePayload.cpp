#include "core/PicturePayload.h"

#include "net/TextConv.h"
#include "payload/ImagePayload.h"

#include <system_error>
#include <thread>

namespace ovrano {

std::wstring GetBase64Img(std::wstring path) {
    const std::string narrow = WideToAnsi(path);
    // A character that the process's character set lacks came back as "?", which may name another
    // file here; the converted path names no file.
    if (narrow.empty() || AnsiToWide(narrow) != path) {
        return {};
    }
    return GetBase64ImgWide(narrow);
}

PayloadInBackground::PayloadInBackground(std::wstring path) : m_path(std::move(path)) {
    std::packaged_task<std::wstring()> task([path = m_path] { return GetBase64Img(path); });
    std::future<std::wstring> payload = task.get_future();
    try {
        std::thread(std::move(task)).detach();
        m_payload = std::move(payload);
    } catch (const std::system_error&) {
        // No thread to be had: Take builds the payload on the caller's thread.
    }
}

std::wstring PayloadInBackground::Take() {
    return m_payload.valid() ? m_payload.get() : GetBase64Img(m_path);
}

} // namespace ovrano
