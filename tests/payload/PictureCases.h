// One table of source pictures in every format and variant that the decoders handle, each with the
// colours that its four quadrants must decode to.
#pragma once

#include "payload/PictureFixtures.h"

#include <ostream>

namespace ovrano {

struct PictureCase {
    std::string name;
    Bytes file;
    Quadrants expected; // size and quadrant colours after decoding
    int tolerance = 0;  // per channel; 0 for lossless sources
};

std::vector<PictureCase> PictureCases();

inline std::ostream& operator<<(std::ostream& out, const PictureCase& c) {
    return out << c.name;
}

} // namespace ovrano
