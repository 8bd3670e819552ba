// The picture payload of a detection request for a path given as wide text (payload/ImagePayload.h
// builds it; this layer adds the path's conversion to the process's character set).
#pragma once

#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <future>
#include <stop_token>
#include <string>

namespace ovrano {

// The payload as wide text, or why there is none in plain words. The path is converted to the
// process's character set (WideToAnsi); a path that the conversion cannot carry unchanged gives none,
// even where a file of the converted name ("?" for the lost character) exists.
Expected<std::wstring> PicturePayload(FileSystem& fileSystem, const std::wstring& path,
                                      std::stop_token stop = {});

// PicturePayload through the process's own file system; "" on any failure.
std::wstring GetBase64Img(std::wstring path);

// PicturePayload of a path, built on a thread of its own from construction on, so that it is ready by
// the time its exchange comes. The thread is detached: an owner that ends before Take does not wait
// for it; it stops the work (the file is read no further) and the payload is dropped. Where no thread
// can be started, Take builds it. `fileSystem` must outlive the work (the process's own one does).
class PayloadInBackground {
public:
    PayloadInBackground(FileSystem& fileSystem, std::wstring path);
    ~PayloadInBackground();
    PayloadInBackground(const PayloadInBackground&) = delete;
    PayloadInBackground& operator=(const PayloadInBackground&) = delete;

    // Waits for the payload and hands it over (once).
    Expected<std::wstring> Take();

private:
    FileSystem& m_fileSystem;
    std::wstring m_path;
    std::stop_source m_stop;
    std::future<Expected<std::wstring>> m_payload; // invalid when no thread could be started
};

} // namespace ovrano
