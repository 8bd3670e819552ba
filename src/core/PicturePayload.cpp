#include "core/PicturePayload.h"

#include "net/TextConv.h"
#include "payload/ImagePayload.h"
#include "platform/ReasonTexts.h"

#include <system_error>
#include <thread>

namespace ovrano {

Expected<std::wstring> PicturePayload(FileSystem& fileSystem, const std::wstring& path,
                                      std::stop_token stop) {
    if (path.empty()) {
        return FailureOf(Because(reasons::kNoPath));
    }
    const std::string narrow = WideToAnsi(path);
    // A character that the process's character set lacks came back as "?", which may name another
    // file here; the converted path names no file.
    if (narrow.empty() || AnsiToWide(narrow) != path) {
        return FailureOf(Because(reasons::kPathCharset, {Plain(AnsiCharset())}));
    }
    return PayloadOfFile(fileSystem, narrow, std::move(stop));
}

std::wstring GetBase64Img(std::wstring path) {
    Expected<std::wstring> payload = PicturePayload(DefaultFileSystem(), path);
    return payload ? std::move(*payload) : std::wstring();
}

PayloadInBackground::PayloadInBackground(FileSystem& fileSystem, std::wstring path)
    : m_fileSystem(fileSystem), m_path(std::move(path)) {
    std::packaged_task<Expected<std::wstring>()> task(
        [&fileSystem, path = m_path, stop = m_stop.get_token()] {
            return PicturePayload(fileSystem, path, stop);
        });
    std::future<Expected<std::wstring>> payload = task.get_future();
    try {
        std::thread(std::move(task)).detach();
        m_payload = std::move(payload);
    } catch (const std::system_error&) {
        // No thread to be had: Take builds the payload on the caller's thread.
    }
}

PayloadInBackground::~PayloadInBackground() {
    m_stop.request_stop();
    // The thread holds the caller's file system: it must be done with it before the caller's end.
    if (m_payload.valid()) {
        m_payload.wait();
    }
}

Expected<std::wstring> PayloadInBackground::Take() {
    return m_payload.valid() ? m_payload.get() : PicturePayload(m_fileSystem, m_path, m_stop.get_token());
}

} // namespace ovrano
