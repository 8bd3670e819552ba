// A Secret Service of the test's own: a dbus-daemon on a socket in the test's folder, and on it
// gnome-keyring-daemon with a login keyring made for the test and unlocked by a password on its
// standard input. Nothing of the user who runs the test is reached. Both daemons are stopped and
// reaped when the object goes. Where either cannot start, Started() is false and WhyNot() says why, so
// that a test can skip.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace ovrano {

class PrivateSecretService {
public:
    // With `keyring` false, only the bus: a session bus on which no Secret Service answers.
    explicit PrivateSecretService(const std::filesystem::path& folder, bool keyring = true);
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    bool Started() const { return m_why.empty(); }
    const std::string& WhyNot() const { return m_why; }
    // The bus address, as DBUS_SESSION_BUS_ADDRESS names it.
    const std::string& Address() const { return m_address; }

    // Stops the keyring daemon and starts it again on the same keyring, unlocked or (as after a login
    // that did not unlock it) locked; false when it did not come back.
    bool RestartKeyring(bool unlocked);
    // Stops the keyring daemon: the bus stays, no Secret Service answers on it.
    void StopKeyring();

private:
    bool StartKeyring(bool unlocked);

    pid_t m_bus = -1;
    pid_t m_keyring = -1;
    std::filesystem::path m_folder;
    std::string m_address;
    std::string m_why;
};

} // namespace ovrano
