// Certificate authorities made at test time, and the TLS server certificates they sign, for tests that
// need a private chain of trust. Keys are P-256, certificates valid from an hour ago for a day.
// Every call throws std::runtime_error when a key, certificate or file cannot be made.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace ovrano {

struct ServerCertificate {
    std::filesystem::path certFile; // PEM, the server's certificate
    std::filesystem::path keyFile;  // PEM, its private key
};

class TestCertificateAuthority {
public:
    // A new CA key and self-signed certificate named `name`; the certificate is written to
    // `dir`/<name>-ca.pem.
    TestCertificateAuthority(const std::filesystem::path& dir, const std::string& name);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The CA's certificate (PEM): the file a client trusts.
    const std::filesystem::path& CertificateFile() const { return m_certificateFile; }

    // A server certificate signed by this CA, valid for the subjectAltName entries `altNames` (as
    // "IP:127.0.0.1,DNS:localhost"), written with its key to `dir`/<stem>.pem and <stem>-key.pem.
    ServerCertificate IssueServerCertificate(const std::string& stem, const std::string& altNames) const;

private:
    struct Keys;
    std::unique_ptr<Keys> m_keys;
    std::filesystem::path m_dir;
    std::filesystem::path m_certificateFile;
};

} // namespace ovrano
