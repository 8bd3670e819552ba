#include "payload/image/JpegBytes.h"

#include <turbojpeg.h>

namespace ovrano {

void TjFreeDeleter::operator()(unsigned char* p) const {
    tjFree(p);
}

} // namespace ovrano
