// The Exif orientation that a picture file declares, read by the same reader that the payload uses, so
// that what a front end shows is turned as the picture that goes to the service.
#pragma once

#include "platform/FileSystem.h"

#include <string>

namespace ovrano {

// 1 to 8 as Exif numbers it (1: upright; 2: mirrored; 3: turned 180; 4: flipped; 5: transposed; 6: to be
// turned 90 clockwise; 7: transversed; 8: to be turned 270 clockwise). A JPEG's tag counts when it comes
// in the first 1 MiB; a PNG's eXIf chunk anywhere. 1 for anything else, and for a file that cannot be
// read.
int ReadPictureOrientation(FileSystem& fileSystem, const std::string& path);

} // namespace ovrano
