// The credentials of both forms of ovrano-compare, gathered in one place: the id from --app-id, else
// OVRANO_APP_ID; the key from the first line of standard input with --app-key-stdin, else
// OVRANO_APP_KEY; whatever is still missing from config.ini. Nothing here prints.
#pragma once

#include "core/Settings.h"
#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <optional>
#include <string>

namespace ovrano {

// The longest key line read from standard input.
inline constexpr std::size_t kMaxKeyLineBytes = 4096;

// The failure is a usage error's text: --app-key-stdin found no line, or a line too long, or standard
// input cannot be read. `in` is read only for the key, up to its line's end.
Expected<Credentials> GatherCredentials(const std::optional<std::string>& appId, bool keyFromStdin,
                                        std::FILE* in, FileSystem& fileSystem);

} // namespace ovrano
