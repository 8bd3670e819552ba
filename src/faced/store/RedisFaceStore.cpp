#include "faced/store/RedisFaceStore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <hiredis/hiredis.h>
#include <poll.h>

namespace ovrano::faced {

namespace {

constexpr char kUrlShape[] = "expected redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]";
// Format 1: dlib's descriptor, box, picture size and orientation. Format 2 adds the face's quality, then
// the tagged fields. Format 3, for the descriptors other than dlib's, is format 2 with the descriptor
// led by its kind and length; dlib's records keep format 2, which earlier builds read.
constexpr std::uint8_t kRecordWithoutQuality = 1;
constexpr std::uint8_t kRecordFormat = 2;
constexpr std::uint8_t kRecordWithKind = 3;
// The tags of the fields after the fixed ones.
constexpr std::uint8_t kApplicationTag = 'a';
// Replies to our commands are a few hundred bytes; a peer that sends more is not the store we want.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

std::optional<int> ParseInt(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        unsigned value = 0;
        if (text.size() - i < 3) {
            return std::nullopt;
        }
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc() || end != text.data() + i + 3) {
            return std::nullopt;
        }
        result += static_cast<char>(value);
        i += 2;
    }
    return result;
}

// Error texts of the store go into logs and replies: one printable line of bounded length.
std::string Printable(std::string_view text) {
    std::string result;
    for (const char c : text.substr(0, 200)) {
        result += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return result;
}

void PutU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

std::uint32_t GetU32(std::string_view bytes, std::size_t& at) {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at++])} << shift;
    }
    return value;
}

// The quality's figures in the order of the record, each a double, so that they read back exactly.
std::array<double*, 10> QualityFigures(FaceQuality& quality) {
    return {&quality.sharpness, &quality.blockiness, &quality.width,    &quality.visible, &quality.eyes,
            &quality.mouth,     &quality.brightness, &quality.contrast, &quality.score,   &quality.yaw};
}

} // namespace

std::string RedisAddress::Masked() const {
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "redis://" + (password.empty() ? std::string() : Printable(user) + ":***@") + shownHost + ":" +
           std::to_string(port) + "/" + std::to_string(database);
}

Expected<RedisAddress> ParseRedisUrl(std::string_view url) {
    constexpr std::string_view kScheme = "redis://";
    if (!url.starts_with(kScheme)) {
        return Failure{std::string("the store must be a redis:// URL: ") + kUrlShape};
    }
    std::string_view rest = url.substr(kScheme.size());
    RedisAddress address;
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view login = rest.substr(0, at);
        const std::size_t colon = login.find(':');
        // A user without a password could not log in: AUTH takes both.
        if (colon == std::string_view::npos) {
            return Failure{std::string("the store URL names a user without a password; ") + kUrlShape};
        }
        auto user = PercentDecode(login.substr(0, colon));
        if (!user) {
            return Failure{"the store URL's user name has a broken %-escape"};
        }
        auto password = PercentDecode(login.substr(colon + 1));
        if (!password) {
            return Failure{"the store URL's password has a broken %-escape"};
        }
        address.user = std::move(*user);
        address.password = std::move(*password);
        rest = rest.substr(at + 1);
    }
    std::string_view hostPort = rest;
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        hostPort = rest.substr(0, slash);
        const std::string_view db = rest.substr(slash + 1);
        if (!db.empty()) {
            const auto number = ParseInt(db, 0, 1'000'000);
            if (!number) {
                return Failure{"bad database number in the store URL: " + Printable(db)};
            }
            address.database = *number;
        }
    }
    std::string_view port;
    if (hostPort.starts_with('[')) {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) {
            return Failure{std::string("the store URL's [IPv6] host has no ']'; ") + kUrlShape};
        }
        address.host = hostPort.substr(1, close - 1);
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            return Failure{std::string("bad host in the store URL; ") + kUrlShape};
        }
        port = after.empty() ? after : after.substr(1);
    } else {
        const std::size_t colon = hostPort.find(':');
        address.host = hostPort.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view() : hostPort.substr(colon + 1);
    }
    if (address.host.empty() || address.host.find_first_of(" \t\r\n?#") != std::string::npos) {
        return Failure{std::string("no usable host in the store URL; ") + kUrlShape};
    }
    if (!port.empty() || hostPort.ends_with(':')) {
        const auto number = ParseInt(port, 1, 65535);
        if (!number) {
            return Failure{"bad port in the store URL: " + Printable(port)};
        }
        address.port = *number;
    }
    return address;
}

std::string EncodeFaceRecord(const FaceRecord& record) {
    const std::vector<float>& values = record.descriptor.values;
    const bool dlib = record.descriptor.kind == DescriptorKind::kDlib &&
                      values.size() == DescriptorLength(DescriptorKind::kDlib);
    std::string out;
    out.reserve(FaceRecordBytes(values.size()));
    out += static_cast<char>(dlib ? kRecordFormat : kRecordWithKind);
    if (!dlib) {
        out += static_cast<char>(record.descriptor.kind);
        out += static_cast<char>(values.size() & 0xFF);
        out += static_cast<char>((values.size() >> 8) & 0xFF);
    }
    for (const float value : values) {
        PutU32(out, std::bit_cast<std::uint32_t>(value));
    }
    for (const long value : {record.box.left, record.box.top, record.box.width, record.box.height}) {
        PutU32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
    }
    PutU32(out, record.imageWidth);
    PutU32(out, record.imageHeight);
    out += static_cast<char>(record.orientation & 0xFF);
    out += static_cast<char>(record.orientation >> 8);
    FaceQuality quality = record.quality;
    out += static_cast<char>(quality.measured ? 1 : 0);
    for (const double* figure : QualityFigures(quality)) {
        const auto bits = std::bit_cast<std::uint64_t>(*figure);
        PutU32(out, static_cast<std::uint32_t>(bits));
        PutU32(out, static_cast<std::uint32_t>(bits >> 32));
    }
    if (!record.application.empty()) {
        const std::string_view application =
            std::string_view(record.application).substr(0, kMaxApplicationBytes);
        out += static_cast<char>(kApplicationTag);
        out += static_cast<char>(application.size());
        out += application;
    }
    return out;
}

std::optional<FaceRecord> DecodeFaceRecord(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxFaceRecordBytes) {
        return std::nullopt;
    }
    const auto format = static_cast<std::uint8_t>(bytes[0]);
    FaceRecord record;
    std::size_t at = 1;
    // Records of the first two formats hold dlib's descriptor, untagged.
    record.descriptor.kind = DescriptorKind::kDlib;
    std::size_t length = DescriptorLength(DescriptorKind::kDlib);
    if (format == kRecordWithKind) {
        if (bytes.size() < 1 + kDescriptorTagBytes) {
            return std::nullopt;
        }
        record.descriptor.kind = static_cast<DescriptorKind>(bytes[1]);
        length = static_cast<unsigned char>(bytes[2]) |
                 static_cast<std::size_t>(static_cast<unsigned char>(bytes[3])) << 8;
        at += kDescriptorTagBytes;
        // A kind this build does not know, or a length not its own, is no face it can compare.
        if (DescriptorLength(record.descriptor.kind) == 0 ||
            length != DescriptorLength(record.descriptor.kind)) {
            return std::nullopt;
        }
    }
    const bool withQuality =
        (format == kRecordFormat || format == kRecordWithKind) && bytes.size() >= FaceRecordBytes(length);
    const bool withoutQuality =
        format == kRecordWithoutQuality && bytes.size() == kFaceRecordBytesWithoutQuality;
    if (!withQuality && !withoutQuality) {
        return std::nullopt;
    }
    record.descriptor.values.resize(length);
    for (float& value : record.descriptor.values) {
        value = std::bit_cast<float>(GetU32(bytes, at));
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    for (long* value : {&record.box.left, &record.box.top, &record.box.width, &record.box.height}) {
        *value = static_cast<std::int32_t>(GetU32(bytes, at));
    }
    record.imageWidth = GetU32(bytes, at);
    record.imageHeight = GetU32(bytes, at);
    record.orientation = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
    if (record.orientation % 90 != 0 || record.orientation >= 360) {
        return std::nullopt;
    }
    if (withoutQuality) {
        return record;
    }
    at += 2;
    const auto measured = static_cast<unsigned char>(bytes[at++]);
    if (measured > 1) {
        return std::nullopt;
    }
    record.quality.measured = measured == 1;
    for (double* figure : QualityFigures(record.quality)) {
        const std::uint64_t low = GetU32(bytes, at);
        const std::uint64_t high = GetU32(bytes, at);
        *figure = std::bit_cast<double>(low | high << 32);
        if (!std::isfinite(*figure)) {
            return std::nullopt;
        }
    }
    while (at < bytes.size()) {
        if (bytes.size() - at < 2) {
            return std::nullopt;
        }
        const auto tag = static_cast<std::uint8_t>(bytes[at]);
        const auto length = static_cast<std::uint8_t>(bytes[at + 1]);
        at += 2;
        if (bytes.size() - at < length) {
            return std::nullopt;
        }
        if (tag == kApplicationTag) {
            if (length == 0) {
                return std::nullopt;
            }
            record.application = bytes.substr(at, length);
        }
        at += length;
    }
    return record;
}

// A reply copied out of hiredis's objects: only the kinds that our commands get.
struct RedisFaceStore::Reply {
    int type = 0;
    std::string text; // of a string, status or error
    long long integer = 0;
};

namespace {

struct ReplyDeleter {
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

timeval ToTimeval(std::chrono::milliseconds time) {
    return timeval{static_cast<time_t>(time.count() / 1000),
                   static_cast<suseconds_t>(time.count() % 1000 * 1000)};
}

} // namespace

void RedisFaceStore::ContextDeleter::operator()(redisContext* context) const {
    redisFree(context);
}

RedisFaceStore::RedisFaceStore(OpenKey, RedisStoreOptions options) : m_options(std::move(options)) {}

RedisFaceStore::~RedisFaceStore() = default;

Expected<std::unique_ptr<RedisFaceStore>> RedisFaceStore::Open(RedisStoreOptions options) {
    auto store = std::make_unique<RedisFaceStore>(OpenKey(), std::move(options));
    auto connection = store->Connect(std::chrono::steady_clock::now() + store->m_options.timeout);
    if (!connection) {
        return Failure{connection.Error()};
    }
    store->m_idle.push_back(std::move(*connection));
    return store;
}

namespace {

// Sends what hiredis has queued and reads `count` replies, all before the deadline, and no reply
// larger than kMaxReplyBytes. Fails with the reason, and says whether the deadline passed; the
// connection is of no further use then.
Expected<std::vector<redisReply*>> Exchange(redisContext* context, std::size_t count,
                                            std::chrono::steady_clock::time_point deadline, bool& timedOut) {
    timedOut = false;
    std::vector<redisReply*> replies;
    const auto fail = [&](const std::string& why) {
        for (redisReply* reply : replies) {
            freeReplyObject(reply);
        }
        return Failure{why};
    };
    int done = 0;
    while (!done) {
        if (redisBufferWrite(context, &done) != REDIS_OK) {
            return fail(Printable(context->errstr));
        }
    }
    while (replies.size() < count) {
        void* reply = nullptr;
        if (redisGetReplyFromReader(context, &reply) != REDIS_OK) {
            return fail("unreadable reply: " + Printable(context->errstr));
        }
        if (reply != nullptr) {
            replies.push_back(static_cast<redisReply*>(reply));
            continue;
        }
        pollfd wait{context->fd, POLLIN, 0};
        const int ready = poll(&wait, 1, MillisecondsUntil(deadline));
        if (ready == 0) {
            timedOut = true;
            return fail("no reply in time");
        }
        if (ready < 0 || redisBufferRead(context) != REDIS_OK) {
            return fail(context->err ? Printable(context->errstr) : "connection lost");
        }
        if (context->reader->len - context->reader->pos > kMaxReplyBytes) {
            return fail("reply over " + std::to_string(kMaxReplyBytes) + " bytes");
        }
    }
    return replies;
}

} // namespace

Expected<RedisFaceStore::Connection>
RedisFaceStore::Connect(std::chrono::steady_clock::time_point deadline) const {
    const RedisAddress& address = m_options.address;
    const auto cannot = [&](const std::string& why) {
        return Failure{"cannot reach the store at " + address.Masked() + ": " + why};
    };
    const int left = MillisecondsUntil(deadline);
    if (left <= 0) {
        return cannot("no time left to connect");
    }
    Connection connection(redisConnectWithTimeout(address.host.c_str(), address.port,
                                                  ToTimeval(std::chrono::milliseconds(left))));
    if (!connection) {
        return cannot("out of memory");
    }
    if (connection->err) {
        return cannot(Printable(connection->errstr));
    }
    redisSetTimeout(connection.get(), ToTimeval(m_options.timeout));
    redisEnableKeepAlive(connection.get());

    // Log in, choose the database and check that a Redis answers, in one round trip.
    std::vector<std::string> expected;
    if (!address.password.empty()) {
        // AUTH USER PASSWORD for an ACL user; AUTH PASSWORD for the default user, also before Redis 6.
        const char* argv[] = {"AUTH", address.user.c_str(), address.password.c_str()};
        std::size_t lengths[] = {4, address.user.size(), address.password.size()};
        if (address.user.empty()) {
            argv[1] = argv[2];
            lengths[1] = lengths[2];
        }
        redisAppendCommandArgv(connection.get(), address.user.empty() ? 2 : 3, argv, lengths);
        expected.push_back("AUTH");
    }
    if (address.database != 0) {
        redisAppendCommand(connection.get(), "SELECT %d", address.database);
        expected.push_back("SELECT");
    }
    redisAppendCommand(connection.get(), "PING");
    expected.push_back("PING");
    bool timedOut = false;
    auto replies = Exchange(connection.get(), expected.size(), deadline, timedOut);
    if (!replies) {
        return cannot(replies.Error());
    }
    std::vector<std::unique_ptr<redisReply, ReplyDeleter>> owned(replies->begin(), replies->end());
    for (std::size_t i = 0; i < owned.size(); ++i) {
        const redisReply& reply = *owned[i];
        const std::string text =
            reply.str != nullptr ? Printable(std::string_view(reply.str, reply.len)) : "";
        if (reply.type == REDIS_REPLY_ERROR) {
            if (expected[i] == "AUTH") {
                return Failure{"the store at " + address.Masked() + " refused the password: " + text};
            }
            if (text.starts_with("NOAUTH")) {
                return Failure{"the store at " + address.Masked() +
                               " needs a password: give it as redis://[USER]:PASSWORD@HOST:PORT"};
            }
            if (expected[i] == "SELECT") {
                return Failure{"the store at " + address.Masked() + " refused database " +
                               std::to_string(address.database) + ": " + text};
            }
            return cannot(text);
        }
        if (expected[i] == "PING" && !(reply.type == REDIS_REPLY_STATUS && text == "PONG")) {
            return cannot("the peer does not answer as Redis does");
        }
    }
    return connection;
}

Expected<std::vector<RedisFaceStore::Reply>> RedisFaceStore::Run(const std::vector<Command>& commands) {
    const auto deadline = std::chrono::steady_clock::now() + m_options.timeout;
    std::string lastError;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Connection connection;
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                connection = std::move(m_idle.back());
                m_idle.pop_back();
            }
        }
        const bool kept = connection != nullptr;
        if (!kept) {
            auto made = Connect(deadline);
            if (!made) {
                return Failure{made.Error()};
            }
            connection = std::move(*made);
        }
        for (const Command& command : commands) {
            std::vector<const char*> argv;
            std::vector<std::size_t> lengths;
            for (const std::string& arg : command) {
                argv.push_back(arg.data());
                lengths.push_back(arg.size());
            }
            redisAppendCommandArgv(connection.get(), static_cast<int>(argv.size()), argv.data(),
                                   lengths.data());
        }
        bool timedOut = false;
        auto replies = Exchange(connection.get(), commands.size(), deadline, timedOut);
        if (replies) {
            std::vector<Reply> copies;
            for (redisReply* reply : *replies) {
                copies.push_back(Reply{reply->type,
                                       reply->str != nullptr ? std::string(reply->str, reply->len) : "",
                                       reply->type == REDIS_REPLY_INTEGER ? reply->integer : 0});
                freeReplyObject(reply);
            }
            std::lock_guard lock(m_mutex);
            if (m_idle.size() < m_options.idleConnections) {
                m_idle.push_back(std::move(connection));
            }
            return copies;
        }
        lastError = "the store at " + m_options.address.Masked() + " failed: " + replies.Error();
        if (!kept || timedOut) {
            break;
        }
        // A kept connection failing at once is most often one that a restarted store closed; the others
        // were opened before the same restart.
        std::lock_guard lock(m_mutex);
        m_idle.clear();
    }
    return Failure{lastError};
}

Expected<std::string> RedisFaceStore::Add(const FaceRecord& record) {
    const std::string value = EncodeFaceRecord(record);
    const std::string ttl = std::to_string(m_options.faceTtl.count());
    // NX: an id already taken (never seen with 128 random bits) is not overwritten but drawn again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string id = NewFaceId();
        auto replies = Run({{"SET", m_options.keyPrefix + id, value, "PX", ttl, "NX"}});
        if (!replies) {
            return Failure{replies.Error()};
        }
        const Reply& reply = replies->front();
        if (reply.type == REDIS_REPLY_STATUS && reply.text == "OK") {
            return id;
        }
        if (reply.type == REDIS_REPLY_ERROR) {
            return Failure{"the store at " + m_options.address.Masked() +
                           " refused the face: " + Printable(reply.text)};
        }
        if (reply.type != REDIS_REPLY_NIL) {
            return Failure{"the store at " + m_options.address.Masked() + " gave an unexpected reply"};
        }
    }
    return Failure{"the store at " + m_options.address.Masked() + " holds every new face id drawn"};
}

Expected<std::vector<RedisFaceStore::Reply>> RedisFaceStore::RunAll(const std::vector<Command>& commands) {
    auto replies = Run(commands);
    if (!replies) {
        return replies;
    }
    for (const Reply& reply : *replies) {
        if (reply.type == REDIS_REPLY_ERROR) {
            return Failure{"the store at " + m_options.address.Masked() +
                           " refused: " + Printable(reply.text)};
        }
    }
    return replies;
}

std::string RedisFaceStore::ClientKey(const std::string& client, const char* what) const {
    return m_options.keyPrefix + "client:" + client + ":" + what;
}

namespace {

std::string WallClockMilliseconds(std::chrono::milliseconds from) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return std::to_string((now + from).count());
}

} // namespace

Expected<std::string> RedisFaceStore::AddFor(const FaceRecord& record, const std::string& owner) {
    auto id = Add(record);
    if (!id || owner.empty()) {
        return id;
    }
    // Scored by expiry on the wall clock, which replicas share closely enough against a face's lifetime.
    const std::string key = ClientKey(owner, "faces");
    RunAll({{"ZADD", key, WallClockMilliseconds(m_options.faceTtl), *id},
            {"PEXPIRE", key, std::to_string(m_options.faceTtl.count())}});
    return id;
}

Expected<std::size_t> RedisFaceStore::HeldBy(const std::string& owner) {
    const std::string key = ClientKey(owner, "faces");
    auto replies =
        RunAll({{"ZREMRANGEBYSCORE", key, "-inf", WallClockMilliseconds(std::chrono::milliseconds(0))},
                {"ZCARD", key}});
    if (!replies) {
        return Failure{replies.Error()};
    }
    return static_cast<std::size_t>(std::max(0LL, (*replies)[1].integer));
}

Expected<FailureLedger::State> RedisFaceStore::Failures(const std::string& client) {
    auto replies = RunAll({{"GET", ClientKey(client, "failures")}, {"PTTL", ClientKey(client, "pause")}});
    if (!replies) {
        return Failure{replies.Error()};
    }
    State state;
    const std::string& count = (*replies)[0].text;
    std::from_chars(count.data(), count.data() + count.size(), state.failures);
    state.pause = std::chrono::milliseconds(std::max(0LL, (*replies)[1].integer));
    return state;
}

Expected<std::int64_t> RedisFaceStore::AddFailure(const std::string& client,
                                                  std::chrono::milliseconds forgetAfter) {
    const std::string key = ClientKey(client, "failures");
    auto replies = RunAll({{"INCR", key}, {"PEXPIRE", key, std::to_string(forgetAfter.count())}});
    if (!replies) {
        return Failure{replies.Error()};
    }
    return static_cast<std::int64_t>((*replies)[0].integer);
}

Expected<bool> RedisFaceStore::PauseFor(const std::string& client, std::chrono::milliseconds pause) {
    auto replies = RunAll({{"SET", ClientKey(client, "pause"), "1", "PX", std::to_string(pause.count())}});
    if (!replies) {
        return Failure{replies.Error()};
    }
    return true;
}

Expected<bool> RedisFaceStore::Forget(const std::string& client) {
    auto replies = RunAll({{"DEL", ClientKey(client, "failures"), ClientKey(client, "pause")}});
    if (!replies) {
        return Failure{replies.Error()};
    }
    return true;
}

Expected<std::vector<std::optional<FaceRecord>>>
RedisFaceStore::Find(const std::vector<std::string>& faceIds) {
    // GETRANGE instead of GET: the reply is bounded whatever another program left under the key; a
    // value longer than a record still shows as too long.
    std::vector<Command> commands;
    for (const std::string& id : faceIds) {
        commands.push_back({"GETRANGE", m_options.keyPrefix + id, "0", std::to_string(kMaxFaceRecordBytes)});
    }
    auto replies = Run(commands);
    if (!replies) {
        return Failure{replies.Error()};
    }
    std::vector<std::optional<FaceRecord>> records;
    for (const Reply& reply : *replies) {
        // A missing key reads as an empty string, a key of another type as WRONGTYPE: neither is a face.
        if (reply.type == REDIS_REPLY_ERROR && !reply.text.starts_with("WRONGTYPE")) {
            return Failure{"the store at " + m_options.address.Masked() +
                           " failed: " + Printable(reply.text)};
        }
        records.push_back(reply.type == REDIS_REPLY_STRING ? DecodeFaceRecord(reply.text) : std::nullopt);
    }
    return records;
}

StoreStatus RedisFaceStore::Status() {
    StoreStatus status{true, "redis", m_options.address.Masked(), "", std::nullopt};
    auto replies = Run({{"PING"}});
    if (!replies) {
        status.up = false;
        status.error = replies.Error();
    } else if (replies->front().type != REDIS_REPLY_STATUS) {
        status.up = false;
        status.error =
            "the store at " + m_options.address.Masked() + " answered: " + Printable(replies->front().text);
    }
    return status;
}

} // namespace ovrano::faced
