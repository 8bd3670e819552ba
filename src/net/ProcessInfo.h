// Facts about the running program that several subsystems need.
#pragma once

#include "platform/FileSystem.h"

#include <string>

namespace ovrano {

// The executable's file name without its extension ("OvranoDemo" for /opt/x/OvranoDemo): the
// program's name in captions and the HTTP user agent. Read through `fileSystem` (platform's
// ExecutablePath); empty when it cannot be read.
std::string GetApplicationName(FileSystem& fileSystem);

} // namespace ovrano
