#include "core/PicturePayload.h"

#include "net/TextConv.h"
#include "payload/ImagePayload.h"
#include "payload/image/Sniff.h"
#include "platform/ReasonTexts.h"

#include <system_error>

namespace ovrano {

Expected<std::string> PicturePayload(FileSystem& fileSystem, const std::wstring& path, std::stop_token stop) {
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

std::span<const char* const> PictureFileExtensions() {
    return PictureExtensions();
}

std::wstring GetBase64Img(FileSystem& fileSystem, std::wstring path) {
    const Expected<std::string> payload = PicturePayload(fileSystem, path);
    // Letters, digits and "%": each narrow character is the wide one of the same value.
    return payload ? std::wstring(payload->begin(), payload->end()) : std::wstring();
}

PayloadInBackground::PayloadInBackground(FileSystem& fileSystem, std::wstring path)
    : m_fileSystem(fileSystem), m_path(std::move(path)) {
    try {
        m_thread = std::jthread([this](std::stop_token stop) {
            m_payload.emplace(PicturePayload(m_fileSystem, m_path, std::move(stop)));
        });
    } catch (const std::system_error&) {
        // No thread to be had: Take builds the payload on the caller's thread.
    }
}

Expected<std::string> PayloadInBackground::Take() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (!m_payload) {
        return PicturePayload(m_fileSystem, m_path);
    }
    Expected<std::string> payload = std::move(*m_payload);
    m_payload.reset();
    return payload;
}

} // namespace ovrano
