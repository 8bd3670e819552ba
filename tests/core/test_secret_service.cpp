// The user key in a Secret Service that the test starts (PrivateSecretService.h), the key file where
// none answers, and the move of a key file into it. Skips where dbus-daemon or gnome-keyring-daemon
// cannot start.
#include "core/KeyProtection.h"
#include "core/SecretService.h"
#include "core/SettingsFixture.h"
#include "support/FaultyFileSystem.h"
#include "support/PrivateSecretService.h"

#include <atomic>
#include <chrono>
#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace ovrano {
namespace {

std::vector<std::uint8_t> Bytes(const fs::path& path) {
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> Bytes(const UserKey& key) {
    return {key.bytes.begin(), key.bytes.end()};
}

struct BusCase {
    const char* name;
    const char* busVariable; // DBUS_SESSION_BUS_ADDRESS; nullptr: unset
    bool runtimeFolder;      // XDG_RUNTIME_DIR names the test's folder
    bool socketThere;        // which holds "bus"
    const char* expected;    // "@" stands for the test's folder
};

void PrintTo(const BusCase& c, std::ostream* out) {
    *out << c.name;
}

class BusAddressTest : public SettingsTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(BusAddressTest, IsWhatTheEnvironmentNamesAndNeverALaunch) {
    const BusCase& c = GetParam();
    m_bus.Set(c.busVariable);
    m_runtime.Set(c.runtimeFolder ? m_root.c_str() : "relative/run");
    if (c.socketThere) {
        WriteText(m_root / "bus", "");
    }
    std::string expected = c.expected;
    if (const std::size_t at = expected.find('@'); at != std::string::npos) {
        expected.replace(at, 1, m_root.string());
    }
    EXPECT_EQ(SessionBusAddress(DefaultFileSystem()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, BusAddressTest,
    ::testing::Values(BusCase{"Variable", "unix:path=/run/user/1/bus", true, true,
                              "unix:path=/run/user/1/bus"},
                      BusCase{"SocketOfTheUserSession", nullptr, true, true, "unix:path=@/bus"},
                      BusCase{"EmptyVariableCountsAsUnset", "", true, true, "unix:path=@/bus"},
                      BusCase{"NoSocket", nullptr, true, false, ""},
                      BusCase{"RelativeRuntimeFolder", nullptr, false, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A socket that takes connections and never says a word, as a bus that hangs does.
class SilentBus {
public:
    explicit SilentBus(const fs::path& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    return;
                }
                if (m_stop) {
                    ::close(client);
                    return;
                }
                ++m_accepted;
                m_clients.push_back(client);
            }
        });
    }
    ~SilentBus() {
        if (m_thread.joinable()) {
            m_stop = true;
            ::shutdown(m_fd, SHUT_RDWR);
            // accept() may not wake on shutdown everywhere: one last connection does it.
            const int waker = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
            ::connect(waker, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_thread.join();
            ::close(waker);
        }
        for (const int client : m_clients) {
            ::close(client);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool Listening() const { return m_fd >= 0; }
    int Accepted() const { return m_accepted; }

private:
    fs::path m_path;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::vector<int> m_clients;
    std::thread m_thread;
};

TEST_F(SettingsTest, BusThatNeverAnswersEndsWithinTheWaitAndIsNotAskedAgain) {
    const SilentBus bus(m_root / "silent-bus");
    ASSERT_TRUE(bus.Listening());
    const std::string address = "unix:path=" + (m_root / "silent-bus").string();
    m_bus.Set(address.c_str());
    const auto start = std::chrono::steady_clock::now();
    {
        SecretServiceSession session(DefaultFileSystem(), std::chrono::milliseconds(200));
        EXPECT_EQ(session.State(), SecretServiceState::kAbsent);
        EXPECT_TRUE(session.Keys().empty());
    }
    // Not a measure of speed: a hang would never come back.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(bus.Accepted(), 1);

    const SecretServiceSession again(DefaultFileSystem(), std::chrono::milliseconds(200));
    EXPECT_EQ(again.State(), SecretServiceState::kAbsent);
    EXPECT_EQ(bus.Accepted(), 1);

    // Protecting goes on with the key file.
    const std::optional<std::string> sealed = ProtectKey(DefaultFileSystem(), L"secret");
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(fs::exists(KeyFile()));
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *sealed), L"secret");
}

class SecretServiceTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        m_service.emplace(m_root / "secrets", WithKeyring());
        if (!m_service->Started()) {
            GTEST_SKIP() << m_service->WhyNot();
        }
        m_bus.Set(m_service->Address().c_str());
    }
    void TearDown() override {
        m_service.reset();
        SettingsTest::TearDown();
    }
    virtual bool WithKeyring() const { return true; }

    std::vector<UserKey> HeldKeys() {
        SecretServiceSession session(DefaultFileSystem());
        return session.Keys();
    }

    // A sealed value made while no session bus is named: with the key file.
    std::string SealedWithTheFile(const std::wstring& key) {
        m_bus.Set(nullptr);
        const std::optional<std::string> sealed = ProtectKey(DefaultFileSystem(), key);
        m_bus.Set(m_service->Address().c_str());
        EXPECT_TRUE(sealed);
        return sealed.value_or("");
    }

    std::optional<PrivateSecretService> m_service;
};

class BusWithoutSecretServiceTest : public SecretServiceTest {
protected:
    bool WithKeyring() const override { return false; }
};

// Takes the Secret Service's name on the bus and never answers a call made to it, as a keyring daemon
// that hangs.
class HangingSecretService {
public:
    explicit HangingSecretService(const std::string& address) {
        GError* error = nullptr;
        m_bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (m_bus == nullptr) {
            g_error_free(error);
            return;
        }
        g_dbus_connection_set_exit_on_close(m_bus, FALSE);
        m_filter = g_dbus_connection_add_filter(m_bus, &DropCalls, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        guint32 result = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        } else {
            g_error_free(error);
        }
        m_owner = result == 1; // the primary owner
    }
    ~HangingSecretService() {
        if (m_bus != nullptr) {
            g_dbus_connection_remove_filter(m_bus, m_filter);
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }
    HangingSecretService(const HangingSecretService&) = delete;
    HangingSecretService& operator=(const HangingSecretService&) = delete;

    bool Owner() const { return m_owner; }

private:
    static GDBusMessage* DropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    GDBusConnection* m_bus = nullptr;
    guint m_filter = 0;
    bool m_owner = false;
};

TEST_F(BusWithoutSecretServiceTest, SecretServiceThatNeverAnswersEndsWithinTheWait) {
    const HangingSecretService hanging(m_service->Address());
    ASSERT_TRUE(hanging.Owner());
    const auto start = std::chrono::steady_clock::now();
    {
        SecretServiceSession session(DefaultFileSystem(), std::chrono::milliseconds(300));
        EXPECT_EQ(session.State(), SecretServiceState::kAbsent);
    }
    // Not a measure of speed: without the wait, the first call alone would take D-Bus's 25 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Not asked again by this process: the key goes to its file at once.
    const std::optional<std::string> sealed = ProtectKey(DefaultFileSystem(), L"secret");
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(fs::exists(KeyFile()));
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *sealed), L"secret");
}

TEST_F(BusWithoutSecretServiceTest, KeyStaysInTheFile) {
    EXPECT_EQ(SecretServiceSession(DefaultFileSystem()).State(), SecretServiceState::kAbsent);
    const std::optional<std::string> sealed = ProtectKey(DefaultFileSystem(), L"secret");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(fs::file_size(KeyFile()), 32u);
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *sealed), L"secret");
}

TEST_F(SecretServiceTest, UnlockedKeyringHoldsTheUserKeyAndNoFileIsMade) {
    EXPECT_EQ(SecretServiceSession(DefaultFileSystem()).State(), SecretServiceState::kOpen);
    ASSERT_TRUE(Write(L"id", L"secret"));
    ASSERT_TRUE(Write(L"id", L"secret"));
    EXPECT_FALSE(fs::exists(KeyFile()));
    EXPECT_EQ(HeldKeys().size(), 1u) << "one user key, used by every save";
    const Credentials loaded = Read();
    EXPECT_EQ(loaded.appKey, L"secret");
    EXPECT_EQ(ReadText(ConfigPath()).find("secret"), std::string::npos);
}

TEST_F(SecretServiceTest, KeyFileMovesIntoTheSecretServiceAndOldValuesStillOpen) {
    const std::string old = SealedWithTheFile(L"old-secret");
    const std::vector<std::uint8_t> fileKey = Bytes(KeyFile());
    ASSERT_EQ(fileKey.size(), 32u);
    EXPECT_TRUE(HeldKeys().empty());

    const std::optional<std::string> sealed = ProtectKey(DefaultFileSystem(), L"new-secret");
    ASSERT_TRUE(sealed);
    EXPECT_FALSE(fs::exists(KeyFile()));
    EXPECT_TRUE(FolderEntries(KeyFolder()).empty());
    const std::vector<UserKey> held = HeldKeys();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(Bytes(held.front()), fileKey);
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), old), L"old-secret");
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *sealed), L"new-secret");
}

// A key file that cannot be removed once its key is in the Secret Service stays; the key is in both.
TEST_F(SecretServiceTest, KeyFileThatCannotBeRemovedStaysWithItsKeyInBoth) {
    const std::string old = SealedWithTheFile(L"old-secret");
    const std::vector<std::uint8_t> fileKey = Bytes(KeyFile());
    FaultyFileSystem fileSystem({});
    fileSystem.readOnlyFolder = KeyFolder().string();
    ASSERT_TRUE(ProtectKey(fileSystem, L"new-secret"));
    EXPECT_EQ(Bytes(KeyFile()), fileKey);
    const std::vector<UserKey> held = HeldKeys();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(Bytes(held.front()), fileKey);

    ASSERT_TRUE(ProtectKey(DefaultFileSystem(), L"next"));
    EXPECT_FALSE(fs::exists(KeyFile()));
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), old), L"old-secret");
}

// A key file found beside a Secret Service that already holds a key of ours moves in as a second key:
// values sealed with either still open.
TEST_F(SecretServiceTest, KeyFileBesideAHeldKeyMovesInAsASecondKey) {
    const std::optional<std::string> held = ProtectKey(DefaultFileSystem(), L"held");
    ASSERT_TRUE(held);
    const std::string fromFile = SealedWithTheFile(L"from-file");
    ASSERT_TRUE(fs::exists(KeyFile()));

    ASSERT_TRUE(ProtectKey(DefaultFileSystem(), L"next"));
    EXPECT_FALSE(fs::exists(KeyFile()));
    EXPECT_EQ(HeldKeys().size(), 2u);
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *held), L"held");
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), fromFile), L"from-file");
}

// A locked keyring is never unlocked (that would prompt): the key file serves, as without a Secret
// Service, and moves in once the keyring is unlocked.
TEST_F(SecretServiceTest, LockedKeyringLeavesTheKeyFileUntilItIsUnlocked) {
    const std::optional<std::string> inKeyring = ProtectKey(DefaultFileSystem(), L"in-keyring");
    ASSERT_TRUE(inKeyring);
    ASSERT_TRUE(m_service->RestartKeyring(false)) << m_service->WhyNot();
    {
        SecretServiceSession session(DefaultFileSystem());
        EXPECT_EQ(session.State(), SecretServiceState::kLocked);
        EXPECT_TRUE(session.Keys().empty());
    }
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *inKeyring), std::nullopt);
    const std::optional<std::string> inFile = ProtectKey(DefaultFileSystem(), L"in-file");
    ASSERT_TRUE(inFile);
    EXPECT_EQ(fs::file_size(KeyFile()), 32u);
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *inFile), L"in-file");

    ASSERT_TRUE(m_service->RestartKeyring(true)) << m_service->WhyNot();
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *inKeyring), L"in-keyring");
    ASSERT_TRUE(ProtectKey(DefaultFileSystem(), L"after"));
    EXPECT_FALSE(fs::exists(KeyFile()));
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *inFile), L"in-file");
}

// Where the Secret Service has gone since, its keys cannot be had: the stored value stays as it was on
// the next save (as for a lost key file), and a new key goes to a file.
TEST_F(SecretServiceTest, SecretServiceGoneKeepsTheStoredValue) {
    ASSERT_TRUE(Write(L"id", L"secret"));
    const std::string stored = ReadText(ConfigPath());
    m_service->StopKeyring();
    const Credentials loaded = Read();
    EXPECT_EQ(loaded.appKey, L"");
    ASSERT_TRUE(WriteCredentials(ConfigPath().string(), loaded, DefaultFileSystem()));
    EXPECT_EQ(ReadText(ConfigPath()), stored);

    ASSERT_TRUE(Write(L"id", L"typed-anew"));
    EXPECT_TRUE(fs::exists(KeyFile()));
    EXPECT_EQ(Read().appKey, L"typed-anew");
}

// Instances starting together: each value opens. The keyring may turn some of the stores down (a fresh
// gnome-keyring refuses most of a burst of them, with no error); those keys go to the file, which moves
// in at the next save.
TEST_F(SecretServiceTest, InstancesStartingTogetherEachOpenTheirValues) {
    std::vector<std::optional<std::string>> sealed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        threads.emplace_back(
            [&sealed, i] { sealed[i] = ProtectKey(DefaultFileSystem(), L"key" + std::to_wstring(i)); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        ASSERT_TRUE(sealed[i].has_value()) << i;
        EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *sealed[i]), L"key" + std::to_wstring(i));
    }
    ASSERT_TRUE(ProtectKey(DefaultFileSystem(), L"next"));
    EXPECT_FALSE(fs::exists(KeyFile()));
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *sealed[i]), L"key" + std::to_wstring(i));
    }
}

TEST_F(SecretServiceTest, DamagedKeyFileIsNeitherMovedNorReplaced) {
    fs::create_directories(KeyFolder());
    WriteText(KeyFile(), "short");
    EXPECT_EQ(ProtectKey(DefaultFileSystem(), L"secret"), std::nullopt);
    EXPECT_EQ(ReadText(KeyFile()), "short");
    EXPECT_TRUE(HeldKeys().empty());
}

} // namespace
} // namespace ovrano
