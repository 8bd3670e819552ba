// Where the service keeps the faces that detections produced, by face id, so that a later comparison
// (on this process or on another replica that shares the store) can refer to them. Two kinds: one in
// this process's memory, and one in Redis shared by any number of replicas; the program picks one at
// start.
#pragma once

#include "faced/engine/FaceEngine.h"
#include "faced/engine/FaceQuality.h"
#include "platform/Expected.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano::faced {

// The longest application id a record holds.
inline constexpr std::size_t kMaxApplicationBytes = 255;

// What a detection leaves behind for comparisons: the descriptor of the face kept, its box, the size of
// the picture it was found in, the picture's orientation (0, 90, 180 or 270 degrees), the face's
// quality, which makes a comparison with a poor face stricter, and the application that detected it,
// which alone may compare it. A record kept before qualities were kept has an unmeasured quality and
// compares as before; one kept before applications were kept has none (the service decides whose it
// is).
struct FaceRecord {
    FaceDescriptor descriptor{};
    FaceBox box;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint16_t orientation = 0;
    FaceQuality quality;
    // Its app_id, at most kMaxApplicationBytes; empty for a record of an earlier build.
    std::string application;

    bool operator==(const FaceRecord& other) const {
        return descriptor == other.descriptor && box.left == other.box.left && box.top == other.box.top &&
               box.width == other.box.width && box.height == other.box.height &&
               imageWidth == other.imageWidth && imageHeight == other.imageHeight &&
               orientation == other.orientation && quality == other.quality &&
               application == other.application;
    }
};

// A new face id: 32 lower-case hex digits from the system's random source, so that ids cannot be
// guessed.
std::string NewFaceId();

// True for text of the shape NewFaceId makes; any other id is unknown without asking the store.
bool IsFaceIdShape(std::string_view faceId);

// What /health says of the store.
struct StoreStatus {
    bool up = true;
    std::string kind;  // "memory" or "redis"
    std::string where; // the store's address, without any password
    std::string error; // why the store is down; empty when up
    std::optional<std::size_t> facesHeld;
};

// Every call may come from any thread at once. A store that cannot be reached fails the call with a
// message fit for a log and a client (never holding a password); a face that is unknown, has expired or
// whose stored value is not a face record is not a failure but a nullopt.
class FaceStore {
public:
    virtual ~FaceStore() = default;

    // Keeps the record and returns its new id.
    virtual Expected<std::string> Add(const FaceRecord& record) = 0;

    // The records of the ids, in their order, in one exchange with the store.
    virtual Expected<std::vector<std::optional<FaceRecord>>>
    Find(const std::vector<std::string>& faceIds) = 0;

    // Asks the store whether it can be reached now.
    virtual StoreStatus Status() = 0;

    // True for a store whose calls never wait on another process: the service may ask it from any
    // thread, and ask its Status() for every /health.
    virtual bool AnswersAtOnce() const { return false; }
};

} // namespace ovrano::faced
