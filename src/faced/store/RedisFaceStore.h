// Faces kept in Redis, one value per face under a key prefix, with the face lifetime as the value's
// expiry: any number of service processes that share the store can compare the faces that any of them
// found, and a process that restarts loses none. How many faces Redis holds is bounded by its own
// memory policy (see docs/deploy.md).
//
// Every exchange with Redis ends within the time-out given, connection included (host names are
// resolved before that, without a bound: use an address or a name from /etc/hosts). A call that fails
// drops its connection, and the next call connects afresh, so that the store comes back by itself
// when Redis does.
#pragma once

#include "faced/store/FaceStore.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;

namespace ovrano::faced {

// Where Redis listens and how to log in: redis://[[USER]:PASSWORD@]HOST[:PORT][/DB], the user (an ACL
// user of Redis 6 and later) and the password percent-encoded where they hold reserved characters.
// HOST may be [IPv6].
struct RedisAddress {
    std::string host;
    int port = 6379;
    int database = 0;
    std::string user;     // empty: Redis's default user
    std::string password; // empty: none

    // The URL with the password shown as "***": what logs and error messages name.
    std::string Masked() const;
};

// Fails with a message that names what is wrong and never holds the password.
Expected<RedisAddress> ParseRedisUrl(std::string_view url);

// A face record as the bytes of one Redis value, and back; the reading takes any bytes and is nullopt
// for what is not a record. The value is FaceRecordBytes of fixed fields for its descriptor's length
// (little-endian numbers; kFaceRecordBytes for dlib's 128 numbers, which are kept untagged, as earlier
// builds kept them; any other descriptor is led by its kind and length), then tagged fields (a tag
// byte, a length byte, that many bytes), at most kMaxFaceRecordBytes in all: the application is one,
// and tags the reader does not know are passed over. A descriptor of a kind this build does not know,
// or of a length not its kind's, is no record. Records of the first format
// (kFaceRecordBytesWithoutQuality long, kept by earlier builds) read with an unmeasured quality;
// records without the application tag read without an application.
inline constexpr std::size_t kFaceRecordBytes = 620;
inline constexpr std::size_t kFaceRecordBytesWithoutQuality = 539;
// The descriptor's kind and length before the numbers of any descriptor but dlib's.
inline constexpr std::size_t kDescriptorTagBytes = 3;
constexpr std::size_t FaceRecordBytes(std::size_t descriptorLength) {
    return descriptorLength == 128 ? kFaceRecordBytes
                                   : kFaceRecordBytes + kDescriptorTagBytes + 4 * descriptorLength - 4 * 128;
}
// The longest descriptor is faceplugin's, 512 numbers.
inline constexpr std::size_t kMaxFaceRecordBytes = FaceRecordBytes(512) + 4096;
std::string EncodeFaceRecord(const FaceRecord& record);
std::optional<FaceRecord> DecodeFaceRecord(std::string_view bytes);

struct RedisStoreOptions {
    RedisAddress address;
    std::string keyPrefix = "ovrano:face:";
    std::chrono::milliseconds faceTtl{std::chrono::hours(1)};
    // Bound of one call to the store: connecting, logging in and the exchange itself.
    std::chrono::milliseconds timeout{1000};
    // Connections kept open between calls; more are opened while more calls run at once.
    std::size_t idleConnections = 16;
};

// Beside the faces, under the same prefix, each client's faces held (a sorted set of face ids by expiry)
// and its failed credential checks, so that every replica counts them alike.
class RedisFaceStore : public FaceStore, public FailureLedger {
    // Only Open makes stores: the constructor is public for make_unique alone.
    struct OpenKey {
        explicit OpenKey() = default;
    };

public:
    // Connects and logs in once, so that a wrong address, password or database is found at start.
    static Expected<std::unique_ptr<RedisFaceStore>> Open(RedisStoreOptions options);
    RedisFaceStore(OpenKey, RedisStoreOptions options);
    ~RedisFaceStore() override;

    Expected<std::string> Add(const FaceRecord& record) override;
    // The face is kept first; a face whose count fails afterwards is kept uncounted.
    Expected<std::string> AddFor(const FaceRecord& record, const std::string& owner) override;
    Expected<std::size_t> HeldBy(const std::string& owner) override;
    FailureLedger* SharedFailures() override { return this; }
    Expected<std::vector<std::optional<FaceRecord>>> Find(const std::vector<std::string>& faceIds) override;

    Expected<State> Failures(const std::string& client) override;
    Expected<std::int64_t> AddFailure(const std::string& client,
                                      std::chrono::milliseconds forgetAfter) override;
    Expected<bool> PauseFor(const std::string& client, std::chrono::milliseconds pause) override;
    Expected<bool> Forget(const std::string& client) override;
    // Sends a PING.
    StoreStatus Status() override;

private:
    struct ContextDeleter {
        void operator()(redisContext* context) const;
    };
    using Connection = std::unique_ptr<redisContext, ContextDeleter>;
    struct Reply;
    using Command = std::vector<std::string>;

    Expected<Connection> Connect(std::chrono::steady_clock::time_point deadline) const;
    // Sends the commands in one write and reads their replies; retries once on a fresh connection when
    // a kept one turns out to be closed.
    Expected<std::vector<Reply>> Run(const std::vector<Command>& commands);
    // Run, with an error reply to any command as the failure.
    Expected<std::vector<Reply>> RunAll(const std::vector<Command>& commands);
    std::string ClientKey(const std::string& client, const char* what) const;

    const RedisStoreOptions m_options;
    std::mutex m_mutex;
    std::vector<Connection> m_idle;
};

} // namespace ovrano::faced
