/*
 * Makes a throw-away certificate authority and server certificates signed by it, and writes them
 * as PEM files. The authority's constructor creates a key and a self-signed certificate, keeps
 * both in m_keys and writes only the certificate to disk. IssueServerCertificate() makes a new key
 * for each call, signs with the kept pair and writes both certificate and key. Both go through
 * MakeCertificate(), and failures end in Fail(), which throws while the unique_ptr deleters free
 * what has been made so far.
 */
#include "support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ovrano {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct BignumDeleter {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct ExtensionDeleter {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("test certificates: cannot " + what);
}

Key MakeKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) {
        Fail("make a key");
    }
    return key;
}

// A certificate for `key` named `commonName`, signed by `issuer` with `issuerKey`, or self-signed when
// `issuer` is null. `extensions` are (NID, value in the openssl configuration syntax) pairs.
Certificate MakeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                            const std::vector<std::pair<int, std::string>>& extensions) {
    Certificate certificate(X509_new());
    const std::unique_ptr<BIGNUM, BignumDeleter> serial(BN_new());
    // The serial is 63 random bits, so it is not negative, fits in eight bytes and tells
    // certificates of one issuer apart. Validity runs from an hour ago (3600 s) to a day ahead
    // (86400 s); the hour allows for a clock that is somewhat behind.
    if (!certificate || !serial || !X509_set_version(certificate.get(), X509_VERSION_3) ||
        !BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) ||
        !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400)) {
        Fail("start a certificate");
    }
    // `subject` points into the certificate and must not be freed. Its name is filled in before
    // the issuer is set, because a self-signed certificate copies it as its issuer name.
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    if (!X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) ||
        !X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : subject) ||
        !X509_set_pubkey(certificate.get(), key)) {
        Fail("name a certificate");
    }
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context tells the "hash" and "keyid" values which certificates to take their key
    // identifiers from. It is used after the public key is set, since "hash" is computed from that
    // key.
    X509V3_set_ctx(&context, issuer ? issuer : certificate.get(), certificate.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        const std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(
            X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
        // X509_add_ext stores a copy, so the extension is still freed here; -1 appends it.
        if (!extension || !X509_add_ext(certificate.get(), extension.get(), -1)) {
            Fail("add the extension " + value);
        }
    }
    // Signing comes last because the signature covers all the fields set above. Without an issuer
    // key the certificate's own key signs.
    if (X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) {
        Fail("sign a certificate");
    }
    return certificate;
}

// Writes one object per call: the certificate if there is one, else the key. The key goes out
// unencrypted, so a server can load it without a passphrase.
void WritePem(const std::filesystem::path& file, X509* certificate, EVP_PKEY* key) {
    const std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(file.c_str(), "w"));
    const bool written = bio && (certificate ? PEM_write_bio_X509(bio.get(), certificate)
                                             : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0,
                                                                        nullptr, nullptr));
    if (!written) {
        Fail("write " + file.string());
    }
}

} // namespace

// Kept for the life of the authority, as each certificate issued needs the key to sign and the
// certificate for the issuer's name and key identifier.
struct TestCertificateAuthority::Keys {
    Key key;
    Certificate certificate;
};

TestCertificateAuthority::TestCertificateAuthority(const std::filesystem::path& dir, const std::string& name)
    : m_keys(std::make_unique<Keys>()), m_dir(dir), m_certificateFile(dir / (name + "-ca.pem")) {
    m_keys->key = MakeKey();
    // The CA flag and keyCertSign are what let a verifier accept this certificate as an issuer.
    // Its subject key identifier is needed later, when "keyid" in a server certificate refers to
    // it.
    m_keys->certificate = MakeCertificate(m_keys->key.get(), name + " test CA", nullptr, nullptr,
                                          {{NID_basic_constraints, "critical,CA:TRUE"},
                                           {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                           {NID_subject_key_identifier, "hash"}});
    WritePem(m_certificateFile, m_keys->certificate.get(), nullptr);
}

// Defaulted here, below the definition of Keys, because deleting through a unique_ptr needs the
// complete type.
TestCertificateAuthority::~TestCertificateAuthority() = default;

ServerCertificate TestCertificateAuthority::IssueServerCertificate(const std::string& stem,
                                                                   const std::string& altNames) const {
    const Key key = MakeKey();
    const Certificate certificate =
        MakeCertificate(key.get(), stem, m_keys->certificate.get(), m_keys->key.get(),
                        {{NID_basic_constraints, "CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, altNames},
                         {NID_subject_key_identifier, "hash"},
                         {NID_authority_key_identifier, "keyid"}});
    ServerCertificate files{m_dir / (stem + ".pem"), m_dir / (stem + "-key.pem")};
    WritePem(files.certFile, certificate.get(), nullptr);
    WritePem(files.keyFile, nullptr, key.get());
    return files;
}

} // namespace ovrano
