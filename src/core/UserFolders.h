// The user's base folders by the XDG rules, for the files that the programs keep per user, and whom a
// group holds. They read the environment and the password and group databases only; nothing is created.
#pragma once

#include <string>

namespace ovrano {

// $HOME when it is absolute, else the home folder of the password database; empty when neither is known.
std::string HomeFolder();

// The XDG base folder named by `variable` (XDG_CONFIG_HOME, XDG_DATA_HOME) when it is absolute (the
// rules ignore a relative one), else the home folder followed by `underHome` ("/.config"); empty when
// neither is known.
std::string XdgBaseFolder(const char* variable, const char* underHome);

// Whether the group `group` holds nobody but the user `user` (a private group, as Debian gives each
// user): the user is its only listed member, or it lists none and is the user's own group. False when
// either cannot be looked up.
bool GroupHoldsOnly(unsigned group, unsigned user);

} // namespace ovrano
