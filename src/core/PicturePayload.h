// The picture payload of a detection request for a path given as wide text (payload/ImagePayload.h
// builds it; this layer adds the path's conversion to the process's character set).
#pragma once

#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <future>
#include <span>
#include <stop_token>
#include <string>

namespace ovrano {

// The payload as wide text, or why there is none in plain words. The path is converted to the
// process's character set (WideToAnsi); a path that the conversion cannot carry unchanged gives none,
// even where a file of the converted name ("?" for the lost character) exists.
Expected<std::wstring> PicturePayload(FileSystem& fileSystem, const std::wstring& path,
                                      std::stop_token stop = {});

// The file name extensions of the pictures that the payload reads, in small letters without the dot
// ("jpg", "png", "webp", "heic", "gif", "tif", ...), for the front ends' choosers and drops; the payload
// itself tells a picture by its content.
std::span<const char* const> PictureFileExtensions();

// PicturePayload through the process's own file system; "" on any failure.
std::wstring GetBase64Img(std::wstring path);

// PicturePayload of a path, built on a thread of its own from construction on, so that it is ready by
// the time its exchange comes. An owner that ends before Take stops the work (the file is read no
// further, the payload is dropped) and waits for the thread to notice, which takes at most the read
// and the band under way: no thread outlives the owner, so `fileSystem` need only outlive this object.
// Where no thread can be started, Take builds it.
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
