// The program's icon, compiled in from the PNGs under icons/ (16 to 256 px).
#pragma once

#include <QIcon>

namespace ovrano {

// Every size of the icon; a null icon only if the resources were not linked in.
QIcon LoadProgramIcon();

} // namespace ovrano
