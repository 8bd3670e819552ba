/*
 * Builds one icon from seven embedded PNGs, from which Qt chooses by the size requested.
 */
#include "app/ProgramIcon.h"

#include <array>

namespace ovrano {

QIcon LoadProgramIcon() {
    static constexpr std::array kSizes{16, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (const int size : kSizes) {
        icon.addFile(QStringLiteral(":/icons/ovranodemo-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace ovrano
