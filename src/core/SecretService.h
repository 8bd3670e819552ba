// The user keys that the desktop's Secret Service (GNOME Keyring, KWallet) keeps for this program,
// reached through libsecret on the process's connection to the session bus.
//
// Never a hang and never a prompt, so that a command-line run on a server or over SSH goes on:
//  - a session bus is sought only where the environment names one (DBUS_SESSION_BUS_ADDRESS, else the
//    socket $XDG_RUNTIME_DIR/bus), never launched;
//  - everything one SecretServiceSession does ends within the wait it was opened with (the calls still
//    at work then are cancelled and fail), and a bus that let that wait pass is not asked again by this
//    process;
//  - a locked keyring stays locked (unlocking it would prompt): nothing is stored there, and the keys in
//    it cannot be read.
//
// The items carry the schema kUserKeySchema and the attribute "key-id", a hash of the key that says
// nothing of it, so that storing a key twice keeps one item. Every failure shows as a state or an empty
// result; nothing here prints.
#pragma once

#include "platform/FileSystem.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace ovrano {

inline constexpr std::size_t kUserKeySize = 32;
inline constexpr const char* kUserKeySchema = "org.ovrano.OvranoDemo.UserKey";
// Long enough for a keyring that D-Bus starts on demand; short enough for a run that must go on.
inline constexpr std::chrono::milliseconds kSecretServiceWait{3000};

// A user key's bytes, wiped when it goes.
struct UserKey {
    std::array<unsigned char, kUserKeySize> bytes{};

    UserKey() = default;
    UserKey(const UserKey& other) = default;
    UserKey& operator=(const UserKey& other) = default;
    ~UserKey();
    bool operator==(const UserKey& other) const;
};

enum class SecretServiceState {
    kAbsent, // no session bus, no Secret Service on it, or none answered in time
    kLocked, // it answers, but its default keyring is locked or missing: nothing can be stored
    kOpen,   // it answers and its default keyring is unlocked
};

// The address of the session bus as the environment names it; empty when it names none. Only Stat is
// called, on $XDG_RUNTIME_DIR/bus.
std::string SessionBusAddress(FileSystem& fileSystem);

// One conversation with the Secret Service; the connection is closed when the object goes.
class SecretServiceSession {
public:
    // Connects to the Secret Service on the session bus that the environment names (SessionBusAddress),
    // within `wait`.
    explicit SecretServiceSession(FileSystem& fileSystem,
                                  std::chrono::milliseconds wait = kSecretServiceWait);
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    SecretServiceState State() const;

    // Every user key of ours in unlocked keyrings (none unless the state is kLocked or kOpen).
    std::vector<UserKey> Keys();
    // Stores key in the default keyring and reads it back: true only when the key read back is the
    // same. False unless the state is kOpen.
    bool Store(const UserKey& key);

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace ovrano
