// Facts about the running program that several subsystems need.
#pragma once

#include <string>

namespace ovrano {

// Full path of the running executable (readlink of /proc/self/exe); empty when it cannot be read.
std::string GetExecutablePath();

// The executable's file name without its extension ("OvranoDemo" for /opt/x/OvranoDemo): the
// program's name in captions and the HTTP user agent.
std::string GetApplicationName();

} // namespace ovrano
