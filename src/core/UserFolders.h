// The user's base folders by the XDG rules, for the files that the programs keep per user. They read
// the environment and the password database only; nothing is created.
#pragma once

#include <string>

namespace ovrano {

// $HOME when it is absolute, else the home folder of the password database; empty when neither is known.
std::string HomeFolder();

// The XDG base folder named by `variable` (XDG_CONFIG_HOME, XDG_DATA_HOME) when it is absolute (the
// rules ignore a relative one), else the home folder followed by `underHome` ("/.config"); empty when
// neither is known.
std::string XdgBaseFolder(const char* variable, const char* underHome);

} // namespace ovrano
