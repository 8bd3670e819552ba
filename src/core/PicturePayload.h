// The picture payload of a detection request for a path given as wide text (payload/ImagePayload.h
// builds it; this layer adds the path's conversion to the process's character set).
#pragma once

#include <future>
#include <string>

namespace ovrano {

// The payload as wide text; "" on any failure. The path is converted to the process's character set
// (WideToAnsi); a path that the conversion cannot carry unchanged gives "", even where a file of the
// converted name ("?" for the lost character) exists.
std::wstring GetBase64Img(std::wstring path);

// GetBase64Img of a path, built on a thread of its own from construction on, so that it is ready by
// the time its exchange comes. The thread is detached: an owner that ends before Take does not wait
// for it, and the payload is dropped when it is done. Where no thread can be started, Take builds it.
class PayloadInBackground {
public:
    explicit PayloadInBackground(std::wstring path);
    // Waits for the payload and hands it over (once): "" on any failure, as GetBase64Img.
    std::wstring Take();

private:
    std::wstring m_path;
    std::future<std::wstring> m_payload; // invalid when no thread could be started
};

} // namespace ovrano
