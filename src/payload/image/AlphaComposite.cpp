// Alpha onto white for the decoders that hand over RGBA; see Codecs.h.
#include "payload/image/Codecs.h"

namespace ovrano {

void CompositeOntoWhite(const std::uint8_t* rgba, std::size_t pixels, bool premultiplied, std::uint8_t* rgb) {
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
        const unsigned alpha = rgba[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned value = rgba[c];
            // A premultiplied value above its alpha is damage; it saturates rather than wraps.
            const unsigned blended =
                premultiplied ? value + 255 - alpha : (value * alpha + 255 * (255 - alpha) + 127) / 255;
            rgb[c] = static_cast<std::uint8_t>(blended > 255 ? 255 : blended);
        }
    }
}

} // namespace ovrano
