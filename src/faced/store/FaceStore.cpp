#include "faced/store/FaceStore.h"

#include <algorithm>
#include <cstdlib>
#include <sodium.h>

namespace ovrano::faced {

std::string NewFaceId() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        // Without a random source, face ids could be guessed; no service is better than that.
        std::abort();
    }
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    char hex[2 * sizeof random + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    return hex;
}

bool IsFaceIdShape(std::string_view faceId) {
    return faceId.size() == 32 && std::all_of(faceId.begin(), faceId.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace ovrano::faced
