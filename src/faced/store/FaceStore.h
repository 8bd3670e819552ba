// Where the service keeps the faces that detections produced, by face id, so that a later comparison
// (on this process or on another replica that shares the store) can refer to them. Two kinds: one in
// this process's memory, and one in Redis shared by any number of replicas; the program picks one at
// start.
#pragma once

#include "faced/engine/FaceEngine.h"
#include "faced/engine/FaceQuality.h"
#include "platform/Expected.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano::faced {

// The longest application id a record holds.
inline constexpr std::size_t kMaxApplicationBytes = 255;

// What a detection leaves behind for comparisons: the descriptor of the face kept (which carries the kind
// of network that made it), its box, the size of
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

// The failed credential checks of each client, kept where every replica of a shared store sees them,
// so that a client's guesses count across replicas. Clients are named by the service (an address or
// its group); every call may come from any thread at once and fails as the store's calls do.
class FailureLedger {
public:
    virtual ~FailureLedger() = default;

    struct State {
        std::int64_t failures = 0;          // in a row, not yet forgotten
        std::chrono::milliseconds pause{0}; // left of the client's pause; zero when none
    };
    virtual Expected<State> Failures(const std::string& client) = 0;
    // One more failure; the count is forgotten forgetAfter after the last. Returns the new count.
    virtual Expected<std::int64_t> AddFailure(const std::string& client,
                                              std::chrono::milliseconds forgetAfter) = 0;
    virtual Expected<bool> PauseFor(const std::string& client, std::chrono::milliseconds pause) = 0;
    // A passed check: the client starts afresh.
    virtual Expected<bool> Forget(const std::string& client) = 0;
};

// Every call may come from any thread at once. A store that cannot be reached fails the call with a
// message fit for a log and a client (never holding a password); a face that is unknown, has expired or
// whose stored value is not a face record is not a failure but a nullopt.
class FaceStore {
public:
    virtual ~FaceStore() = default;

    // Keeps the record and returns its new id.
    virtual Expected<std::string> Add(const FaceRecord& record) = 0;

    // Keeps the record for owner (a client, as the service names it) and counts it among the owner's
    // faces while it is held; a store that counts no owners keeps it as Add does.
    virtual Expected<std::string> AddFor(const FaceRecord& record, const std::string& owner) {
        static_cast<void>(owner);
        return Add(record);
    }
    // How many of the faces kept for owner are still held (a store may count one that it dropped to
    // make room until its lifetime ends); 0 for a store that counts no owners.
    virtual Expected<std::size_t> HeldBy(const std::string& owner) {
        static_cast<void>(owner);
        return std::size_t{0};
    }
    // Where replicas share the failed credential checks; nullptr where the store is this process's
    // own, and the service counts them itself.
    virtual FailureLedger* SharedFailures() { return nullptr; }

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
