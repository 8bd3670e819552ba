// The Redis store: its URL, the bytes of a record, logging in, values it did not write, a store that
// goes away or stops answering, and a peer that is not Redis.
#include "faced/store/RedisFaceStore.h"
#include "support/RedisTestServer.h"
#include "support/TcpTestServer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

struct UrlCase {
    const char* url;
    bool good;
    const char* host = "";
    int port = 0;
    int database = 0;
    const char* password = "";
    const char* errorPart = "";
    const char* user = "";
};

void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.url;
}

class RedisUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(RedisUrl, ParsesTheAddressAndNeverEchoesThePassword) {
    const UrlCase& c = GetParam();
    const auto address = ParseRedisUrl(c.url);
    ASSERT_EQ(address.HasValue(), c.good) << (address ? address->Masked() : address.Error());
    if (!c.good) {
        EXPECT_NE(address.Error().find(c.errorPart), std::string::npos) << address.Error();
        EXPECT_EQ(address.Error().find("hunter2"), std::string::npos) << address.Error();
        return;
    }
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->database, c.database);
    EXPECT_EQ(address->password, c.password);
    EXPECT_EQ(address->user, c.user);
    EXPECT_EQ(address->Masked().find("hunter2"), std::string::npos) << address->Masked();
}

INSTANTIATE_TEST_SUITE_P(
    RedisStore, RedisUrl,
    testing::Values(
        UrlCase{"redis://127.0.0.1:6380", true, "127.0.0.1", 6380},
        UrlCase{"redis://cache.internal", true, "cache.internal", 6379},
        UrlCase{"redis://:hunter2@127.0.0.1:6379/3", true, "127.0.0.1", 6379, 3, "hunter2"},
        UrlCase{"redis://:hunter2%40x%3A%2F@10.0.0.5:7000/", true, "10.0.0.5", 7000, 0, "hunter2@x:/"},
        UrlCase{"redis://:p@ss@hunter2@h:1", true, "h", 1, 0, "p@ss@hunter2"},
        UrlCase{"redis://[::1]:6390/2", true, "::1", 6390, 2},
        UrlCase{"http://127.0.0.1:6379", false, "", 0, 0, "", "redis://"},
        UrlCase{"redis://app:hunter2@127.0.0.1:6379", true, "127.0.0.1", 6379, 0, "hunter2", "", "app"},
        UrlCase{"redis://face%2Dapp%3A1:hunter2%21@h", true, "h", 6379, 0, "hunter2!", "", "face-app:1"},
        UrlCase{"redis://app:p@ss:hunter2@h:1", true, "h", 1, 0, "p@ss:hunter2", "", "app"},
        UrlCase{"redis://app@127.0.0.1:6379", false, "", 0, 0, "", "user without a password"},
        UrlCase{"redis://ap%zz:hunter2@127.0.0.1", false, "", 0, 0, "", "user name has a broken"},
        UrlCase{"redis://:hunter2%zz@127.0.0.1:6379", false, "", 0, 0, "", "%-escape"},
        UrlCase{"redis://:hunter2@:6379", false, "", 0, 0, "", "host"},
        UrlCase{"redis://127.0.0.1:", false, "", 0, 0, "", "port"},
        UrlCase{"redis://127.0.0.1:65536", false, "", 0, 0, "", "port"},
        UrlCase{"redis://127.0.0.1:6379x", false, "", 0, 0, "", "port"},
        UrlCase{"redis://127.0.0.1:6379/-1", false, "", 0, 0, "", "database"},
        UrlCase{"redis://[::1:6379", false, "", 0, 0, "", "]"}));

TEST(RedisStore, MaskedAddressShowsWhereButNotThePassword) {
    EXPECT_EQ(ParseRedisUrl("redis://:hunter2@127.0.0.1:7/1")->Masked(), "redis://:***@127.0.0.1:7/1");
    EXPECT_EQ(ParseRedisUrl("redis://app:hunter2@127.0.0.1:7/1")->Masked(), "redis://app:***@127.0.0.1:7/1");
    EXPECT_EQ(ParseRedisUrl("redis://[::1]:7")->Masked(), "redis://[::1]:7/0");
}

FaceRecord SampleRecord(DescriptorKind kind = DescriptorKind::kDlib) {
    FaceRecord record;
    record.descriptor.kind = kind;
    record.descriptor.values.resize(DescriptorLength(kind));
    for (std::size_t i = 0; i < record.descriptor.values.size(); ++i) {
        record.descriptor.values[i] = static_cast<float>(i) * 0.01f - 0.5f;
    }
    record.box = FaceBox{-3, 7, 120, 130};
    record.imageWidth = 640;
    record.imageHeight = 480;
    record.orientation = 90;
    record.quality.measured = true;
    record.quality.sharpness = 0.41;
    record.quality.eyes = 0.3333333333333333;
    record.quality.yaw = -0.125;
    record.application = "photos";
    return record;
}

// The record's bytes as a build without applications kept them: the fixed fields alone.
std::string WithoutApplication(const FaceRecord& record) {
    return EncodeFaceRecord(record).substr(0, kFaceRecordBytes);
}

// The same record as an earlier build kept it: the first format, without the quality.
std::string WithoutQuality(const FaceRecord& record) {
    std::string bytes = EncodeFaceRecord(record).substr(0, kFaceRecordBytesWithoutQuality);
    bytes[0] = '\x01';
    return bytes;
}

struct BadValue {
    const char* what;
    std::string bytes;
};

std::string Patched(std::size_t at, std::string_view with, DescriptorKind kind = DescriptorKind::kDlib) {
    std::string bytes = EncodeFaceRecord(SampleRecord(kind));
    bytes.replace(at, with.size(), with);
    return bytes;
}

// A faceplugin record, whose descriptor leads with its kind and length.
std::string FacepluginPatched(std::size_t at, std::string_view with) {
    return Patched(at, with, DescriptorKind::kFaceplugin);
}

const std::vector<BadValue> kBadValues = {
    {"empty", ""},
    {"text", "not a face"},
    {"one_byte_short", EncodeFaceRecord(SampleRecord()).substr(1)},
    {"one_byte_long", WithoutApplication(SampleRecord()) + "x"},
    {"field_cut_short", EncodeFaceRecord(SampleRecord()).substr(0, kFaceRecordBytes + 5)},
    {"field_longer_than_the_value", WithoutApplication(SampleRecord()) + "z\x09"
                                                                         "abc"},
    {"empty_application", WithoutApplication(SampleRecord()) + std::string("a\x00", 2)},
    {"longer_than_any_record", EncodeFaceRecord(SampleRecord()) + std::string(kMaxFaceRecordBytes, 'x')},
    {"other_format", Patched(0, "\x04")},
    {"dlib_record_read_as_tagged", Patched(0, "\x03")},
    {"unknown_descriptor", FacepluginPatched(1, "\x09")},
    {"no_descriptor", FacepluginPatched(1, std::string("\x00", 1))},
    {"dlib_of_faceplugin_length", FacepluginPatched(1, "\x01")},
    {"faceplugin_of_another_length", FacepluginPatched(2, std::string("\x01\x02", 2))},
    {"only_the_tag",
     EncodeFaceRecord(SampleRecord(DescriptorKind::kFaceplugin)).substr(0, 1 + kDescriptorTagBytes)},
    {"tagged_record_cut_short",
     EncodeFaceRecord(SampleRecord(DescriptorKind::kFaceplugin)).substr(0, FaceRecordBytes(512) - 1)},
    {"nan_in_a_tagged_descriptor",
     FacepluginPatched(1 + kDescriptorTagBytes + 4 * 511, std::string("\x00\x00\xc0\x7f", 4))},
    {"first_format_with_quality", Patched(0, "\x01")},
    {"first_format_one_byte_long", WithoutQuality(SampleRecord()) + "x"},
    {"nan_in_descriptor", Patched(5, std::string("\x00\x00\xc0\x7f", 4))},
    {"infinity_in_descriptor", Patched(1, std::string("\x00\x00\x80\x7f", 4))},
    {"orientation_45", Patched(kFaceRecordBytesWithoutQuality - 2, std::string("\x2d\x00", 2))},
    {"orientation_360", Patched(kFaceRecordBytesWithoutQuality - 2, std::string("\x68\x01", 2))},
    {"measured_neither_0_nor_1", Patched(kFaceRecordBytesWithoutQuality, "\x02")},
    {"nan_in_quality", Patched(kFaceRecordBytes - 8, std::string("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8))},
};

// dlib's records keep the form earlier builds read; others lead the descriptor with its kind and length.
TEST(RedisStore, RecordBytesRoundTripWithTheirDescriptorsKind) {
    const std::string faceplugin = EncodeFaceRecord(SampleRecord(DescriptorKind::kFaceplugin));
    EXPECT_EQ(faceplugin.size(), FaceRecordBytes(512) + 2 + std::string("photos").size());
    EXPECT_EQ(faceplugin.substr(0, 4), std::string("\x03\x02\x00\x02", 4));
    EXPECT_EQ(faceplugin.substr(FaceRecordBytes(512)), std::string("a\x06photos"));
    EXPECT_EQ(DecodeFaceRecord(faceplugin), SampleRecord(DescriptorKind::kFaceplugin));
    const std::string dlib = EncodeFaceRecord(SampleRecord());
    EXPECT_EQ(dlib[0], '\x02');
    const auto decoded = DecodeFaceRecord(dlib);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->descriptor.kind, DescriptorKind::kDlib);
}

TEST(RedisStore, RecordBytesRoundTripWithTheirApplicationInATaggedField) {
    const std::string bytes = EncodeFaceRecord(SampleRecord());
    EXPECT_EQ(bytes.size(), kFaceRecordBytes + 2 + std::string("photos").size());
    EXPECT_EQ(bytes.substr(kFaceRecordBytes), std::string("a\x06photos"));
    const auto decoded = DecodeFaceRecord(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, SampleRecord());
    for (const BadValue& bad : kBadValues) {
        EXPECT_FALSE(DecodeFaceRecord(bad.bytes)) << bad.what;
    }
    FaceRecord longest = SampleRecord();
    longest.application = std::string(kMaxApplicationBytes, 'p');
    EXPECT_EQ(DecodeFaceRecord(EncodeFaceRecord(longest)), longest);
}

// Fields of tags this build does not know (another build's) are passed over, before or after the
// application; a record without the application reads without one.
TEST(RedisStore, TaggedFieldsOfOtherBuildsArePassedOverAndOlderRecordsHaveNoApplication) {
    const std::string fixed = WithoutApplication(SampleRecord());
    const auto before = DecodeFaceRecord(fixed +
                                         std::string("d\x03"
                                                     "abc") +
                                         "a\x06photos");
    const auto after = DecodeFaceRecord(fixed + "a\x06photos" + std::string("\x7f\x00", 2));
    ASSERT_TRUE(before && after);
    EXPECT_EQ(*before, SampleRecord());
    EXPECT_EQ(*after, SampleRecord());
    const auto older = DecodeFaceRecord(fixed);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->application, "");
}

TEST(RedisStore, ARecordOfTheFirstFormatReadsWithAnUnmeasuredQuality) {
    const auto decoded = DecodeFaceRecord(WithoutQuality(SampleRecord()));
    ASSERT_TRUE(decoded);
    FaceRecord expected = SampleRecord();
    expected.quality = FaceQuality{};
    expected.application.clear();
    EXPECT_EQ(*decoded, expected);
    EXPECT_FALSE(decoded->quality.measured);
}

class RedisStoreTest : public testing::Test {
protected:
    void SetUp() override {
        if (RedisTestServer::Program().empty()) {
            GTEST_SKIP() << "redis-server is not installed";
        }
    }

    static RedisStoreOptions Options(const std::string& url, std::chrono::milliseconds timeout = 500ms) {
        RedisStoreOptions options;
        const auto address = ParseRedisUrl(url);
        EXPECT_TRUE(address) << address.Error();
        if (address) {
            options.address = *address;
        }
        options.timeout = timeout;
        return options;
    }
};

TEST_F(RedisStoreTest, KeepsFacesUnderThePrefixWithTheirLifetime) {
    RedisTestServer redis;
    RedisStoreOptions options = Options(redis.Url());
    options.keyPrefix = "team-a:";
    options.faceTtl = 90s;
    auto store = RedisFaceStore::Open(options);
    ASSERT_TRUE(store) << store.Error();
    const auto id = (*store)->Add(SampleRecord());
    ASSERT_TRUE(id) << id.Error();
    const std::string ttl = redis.Command({"PTTL", "team-a:" + *id});
    ASSERT_EQ(ttl.front(), ':') << ttl;
    const long long left = std::stoll(ttl.substr(1));
    EXPECT_GT(left, 80'000);
    EXPECT_LE(left, 90'000);
    EXPECT_EQ(redis.Command({"STRLEN", "team-a:" + *id}),
              ":" + std::to_string(EncodeFaceRecord(SampleRecord()).size()) + "\r\n");
}

TEST_F(RedisStoreTest, KeepsEachClientsFailuresForEveryReplicaAndForgetsThem) {
    RedisTestServer redis;
    auto first = RedisFaceStore::Open(Options(redis.Url()));
    auto second = RedisFaceStore::Open(Options(redis.Url()));
    ASSERT_TRUE(first && second);
    FailureLedger& a = *(*first)->SharedFailures();
    FailureLedger& b = *(*second)->SharedFailures();
    EXPECT_EQ(*a.AddFailure("192.0.2.7", 60s), 1);
    EXPECT_EQ(*b.AddFailure("192.0.2.7", 60s), 2);
    ASSERT_TRUE(b.PauseFor("192.0.2.7", 30s));
    const auto state = a.Failures("192.0.2.7");
    ASSERT_TRUE(state) << state.Error();
    EXPECT_EQ(state->failures, 2);
    EXPECT_GT(state->pause, 25s);
    EXPECT_LE(state->pause, 30s);
    EXPECT_EQ(a.Failures("192.0.2.8")->failures, 0);
    EXPECT_EQ(a.Failures("192.0.2.8")->pause, 0ms);
    // Forgotten by itself a while after the last failure, and at once after a passed check.
    const std::string ttl = redis.Command({"PTTL", "ovrano:face:client:192.0.2.7:failures"});
    EXPECT_GT(std::stoll(ttl.substr(1)), 50'000) << ttl;
    ASSERT_TRUE(a.Forget("192.0.2.7"));
    EXPECT_EQ(b.Failures("192.0.2.7")->failures, 0);
    EXPECT_EQ(b.Failures("192.0.2.7")->pause, 0ms);
    redis.Stop();
    EXPECT_FALSE(a.Failures("192.0.2.7"));
}

TEST_F(RedisStoreTest, FacesKeptByAnEarlierBuildAreStillFound) {
    RedisTestServer redis;
    auto store = RedisFaceStore::Open(Options(redis.Url()));
    ASSERT_TRUE(store) << store.Error();
    const std::string id = NewFaceId();
    ASSERT_EQ(redis.Command({"SET", "ovrano:face:" + id, WithoutQuality(SampleRecord())}), "+OK\r\n");
    const auto found = (*store)->Find({id});
    ASSERT_TRUE(found) << found.Error();
    ASSERT_TRUE(found->front());
    EXPECT_EQ(found->front()->descriptor, SampleRecord().descriptor);
    EXPECT_FALSE(found->front()->quality.measured);
}

TEST_F(RedisStoreTest, ValuesItDidNotWriteAreUnknownFaces) {
    RedisTestServer redis;
    auto store = RedisFaceStore::Open(Options(redis.Url()));
    ASSERT_TRUE(store) << store.Error();
    std::vector<std::string> ids;
    for (const BadValue& bad : kBadValues) {
        ids.push_back(NewFaceId());
        ASSERT_EQ(redis.Command({"SET", "ovrano:face:" + ids.back(), bad.bytes}), "+OK\r\n") << bad.what;
    }
    ids.push_back(NewFaceId());
    redis.Command({"RPUSH", "ovrano:face:" + ids.back(), "a list"});
    ids.push_back(NewFaceId());
    redis.Command({"SETRANGE", "ovrano:face:" + ids.back(), "10000000", "x"}); // 10 MB
    const auto good = (*store)->Add(SampleRecord());
    ASSERT_TRUE(good);
    ids.push_back(*good);

    const auto found = (*store)->Find(ids);
    ASSERT_TRUE(found) << found.Error();
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
        EXPECT_FALSE((*found)[i]) << (i < kBadValues.size() ? kBadValues[i].what : "list or huge value");
    }
    EXPECT_TRUE(found->back());
}

struct LoginCase {
    const char* what;
    std::string serverPassword;
    std::string url; // with PORT for the server's port
    bool opens;
    const char* errorPart;
    std::vector<std::string> aclUsers = {};
};

// An ACL user of the faces' keys alone, beside a default user that is switched off.
const std::vector<std::string> kFacesUser = {"faces on >s3cr:t ~ovrano:face:* +@all", "default off"};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.what;
}

class RedisLogin : public RedisStoreTest, public testing::WithParamInterface<LoginCase> {};

TEST_P(RedisLogin, AWrongPasswordOrDatabaseIsAClearErrorAtOpen) {
    const LoginCase& c = GetParam();
    RedisTestServer redis(c.serverPassword, c.aclUsers);
    std::string url = c.url;
    url.replace(url.find("PORT"), 4, std::to_string(redis.Port()));
    auto store = RedisFaceStore::Open(Options(url));
    ASSERT_EQ(store.HasValue(), c.opens) << (store ? "" : store.Error());
    if (c.opens) {
        EXPECT_TRUE((*store)->Add(SampleRecord()));
        return;
    }
    EXPECT_NE(store.Error().find(c.errorPart), std::string::npos) << store.Error();
    EXPECT_NE(store.Error().find(":" + std::to_string(redis.Port())), std::string::npos) << store.Error();
    for (const char* secret : {"hunter2", "s3cr%3At", "s3cr:t"}) {
        EXPECT_EQ(store.Error().find(secret), std::string::npos) << store.Error();
    }
}

INSTANTIATE_TEST_SUITE_P(
    RedisStore, RedisLogin,
    testing::Values(
        LoginCase{"right_password", "s3cr:t", "redis://:s3cr%3At@127.0.0.1:PORT/1", true, ""},
        LoginCase{"wrong_password", "s3cr:t", "redis://:hunter2@127.0.0.1:PORT", false,
                  "refused the password"},
        LoginCase{"no_password", "s3cr:t", "redis://127.0.0.1:PORT", false, "needs a password"},
        LoginCase{"password_not_needed", "", "redis://:hunter2@127.0.0.1:PORT", false,
                  "refused the password"},
        LoginCase{"no_such_database", "", "redis://127.0.0.1:PORT/100000", false, "refused database 100000"},
        LoginCase{"acl_user", "", "redis://faces:s3cr%3At@127.0.0.1:PORT/1", true, "", kFacesUser},
        LoginCase{"acl_user_wrong_password", "", "redis://faces:hunter2@127.0.0.1:PORT", false,
                  "refused the password", kFacesUser},
        LoginCase{"acl_user_unknown", "", "redis://others:s3cr%3At@127.0.0.1:PORT", false,
                  "refused the password", kFacesUser},
        LoginCase{"acl_default_user_off", "", "redis://127.0.0.1:PORT", false, "needs a password",
                  kFacesUser}),
    [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.what); });

TEST_F(RedisStoreTest, NothingListeningIsAClearErrorAtOpen) {
    RefusingPort closed;
    const auto store =
        RedisFaceStore::Open(Options("redis://:hunter2@127.0.0.1:" + std::to_string(closed.Port())));
    ASSERT_FALSE(store);
    EXPECT_NE(store.Error().find("cannot reach the store at redis://:***@127.0.0.1:"), std::string::npos)
        << store.Error();
}

TEST_F(RedisStoreTest, FailsWhileTheStoreIsGoneAndRecoversWhenItIsBack) {
    RedisTestServer redis("hunter2");
    auto opened = RedisFaceStore::Open(Options(redis.Url()));
    ASSERT_TRUE(opened) << opened.Error();
    RedisFaceStore& store = **opened;
    const auto before = store.Add(SampleRecord());
    ASSERT_TRUE(before);

    redis.Stop();
    const auto added = store.Add(SampleRecord());
    ASSERT_FALSE(added);
    EXPECT_NE(added.Error().find("redis://:***@127.0.0.1:"), std::string::npos) << added.Error();
    EXPECT_EQ(added.Error().find("hunter2"), std::string::npos) << added.Error();
    EXPECT_FALSE(store.Find({*before}));
    const StoreStatus down = store.Status();
    EXPECT_FALSE(down.up);
    EXPECT_EQ(down.error.find("hunter2"), std::string::npos) << down.error;

    redis.Start(); // without persistence: the faces of before are gone, the store works again
    EXPECT_TRUE(store.Status().up);
    const auto after = store.Add(SampleRecord());
    ASSERT_TRUE(after) << after.Error();
    const auto found = store.Find({*after, *before});
    ASSERT_TRUE(found) << found.Error();
    EXPECT_TRUE((*found)[0]);
    EXPECT_FALSE((*found)[1]);
}

TEST_F(RedisStoreTest, KeptConnectionsFromBeforeARestartDoNotFailTheFirstCalls) {
    RedisTestServer redis;
    auto opened = RedisFaceStore::Open(Options(redis.Url()));
    ASSERT_TRUE(opened) << opened.Error();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) { // several connections kept
        threads.emplace_back([&] { EXPECT_TRUE((*opened)->Add(SampleRecord())); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    redis.Stop();
    redis.Start();
    for (int i = 0; i < 6; ++i) {
        const auto added = (*opened)->Add(SampleRecord());
        EXPECT_TRUE(added) << i << ": " << added.Error();
    }
}

TEST_F(RedisStoreTest, AStoreThatStopsAnsweringFailsTheCallInsteadOfHanging) {
    RedisTestServer redis;
    auto opened = RedisFaceStore::Open(Options(redis.Url(), 300ms));
    ASSERT_TRUE(opened) << opened.Error();
    redis.Freeze();
    const auto added = (*opened)->Add(SampleRecord());
    ASSERT_FALSE(added);
    EXPECT_NE(added.Error().find("no reply in time"), std::string::npos) << added.Error();
    EXPECT_FALSE((*opened)->Status().up);
    redis.Thaw();
    EXPECT_TRUE((*opened)->Add(SampleRecord()));
}

TEST_F(RedisStoreTest, AnAddressThatAcceptsNothingFailsAtTheConnectTimeOut) {
    TcpTestServer silent([](TcpTestServer::Connection&) {}, TcpTestServer::Admission::Held);
    const auto store =
        RedisFaceStore::Open(Options("redis://127.0.0.1:" + std::to_string(silent.Port()), 300ms));
    ASSERT_FALSE(store);
    EXPECT_NE(store.Error().find("cannot reach"), std::string::npos) << store.Error();
}

// Peers that answer the start (PING) as Redis does, then misbehave.
struct PeerCase {
    const char* what;
    std::string reply;
    const char* errorPart;
};

void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.what;
}

class OddPeer : public testing::TestWithParam<PeerCase> {};

TEST_P(OddPeer, RepliesAreBoundedAndChecked) {
    const std::string reply = GetParam().reply;
    TcpTestServer peer([&reply](TcpTestServer::Connection& connection) {
        connection.ReadFor(50ms);
        connection.Send("+PONG\r\n");
        connection.ReadFor(50ms);
        connection.Send(reply);
        connection.ReadFor(2000ms);
    });
    RedisStoreOptions options;
    options.address = *ParseRedisUrl("redis://127.0.0.1:" + std::to_string(peer.Port()));
    options.timeout = 1000ms;
    auto store = RedisFaceStore::Open(options);
    ASSERT_TRUE(store) << store.Error();
    const auto found = (*store)->Find({NewFaceId()});
    ASSERT_FALSE(found);
    EXPECT_NE(found.Error().find(GetParam().errorPart), std::string::npos) << found.Error();
}

INSTANTIATE_TEST_SUITE_P(
    RedisStore, OddPeer,
    testing::Values(PeerCase{"huge_value", "$100000000\r\n" + std::string(200'000, 'x'), "bytes"},
                    PeerCase{"broken_protocol", "?what\r\n", "unreadable reply"},
                    PeerCase{"silent", "", "no reply in time"},
                    PeerCase{"error", "-LOADING Redis is loading the dataset in memory\r\n", "LOADING"}),
    [](const testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.what); });

} // namespace

} // namespace ovrano::faced
