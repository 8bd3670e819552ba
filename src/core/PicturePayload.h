// The picture payload of a detection request for a path given as wide text (payload/ImagePayload.h
// builds it; this layer adds the path's conversion to the process's character set). The payload is
// ASCII and stays narrow text all the way to the request body; only GetBase64Img, whose interface
// asks for it, widens it.
#pragma once

#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

namespace ovrano {

// The payload, or why there is none in plain words. The path is converted once to the process's
// character set (WideToAnsi); a path that the conversion cannot carry unchanged gives none, even where
// a file of the converted name ("?" for the lost character) exists.
Expected<std::string> PicturePayload(FileSystem& fileSystem, const std::wstring& path,
                                     std::stop_token stop = {});

// The file name extensions of the pictures that the payload reads, in small letters without the dot
// ("jpg", "png", "webp", "heic", "gif", "tif", ...), for the front ends' choosers and drops; the payload
// itself tells a picture by its content.
std::span<const char* const> PictureFileExtensions();

// PicturePayload as wide text; "" on any failure.
std::wstring GetBase64Img(FileSystem& fileSystem, std::wstring path);

// PicturePayload of a path, built on a thread that this object owns from construction on, so that it
// is ready by the time its exchange comes. An owner that ends before Take stops the work (the file is
// read no further, the payload is dropped) and joins the thread, which takes at most the read and the
// band under way: `fileSystem` need only outlive this object. Where no thread can be started, Take
// builds it.
class PayloadInBackground {
public:
    PayloadInBackground(FileSystem& fileSystem, std::wstring path);
    ~PayloadInBackground() = default; // the thread's own: stop requested, then joined
    PayloadInBackground(const PayloadInBackground&) = delete;
    PayloadInBackground& operator=(const PayloadInBackground&) = delete;

    // Waits for the payload and hands it over (once; a second call builds it again).
    Expected<std::string> Take();

private:
    FileSystem& m_fileSystem;
    std::wstring m_path;
    // Written by the thread, read after it is joined.
    std::optional<Expected<std::string>> m_payload;
    // Last, so that it is joined before the members that its work uses end.
    std::jthread m_thread;
};

} // namespace ovrano
