#pragma once
// A self-signed certificate for 127.0.0.1 and localhost, made afresh by the
// test that needs a TLS server: the key and the certificate as PEM files in
// a folder of the test's own. The certificate also serves as the CA file a
// client may be told to trust.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace vemora::testing {

struct TestCertificate {
  std::filesystem::path cert;  // PEM certificate, also usable as a CA file
  std::filesystem::path key;   // PEM private key
};

namespace certificate_detail {

inline bool add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

template <class Write>
bool write_pem(const std::filesystem::path& path, Write write) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = write(file);
  return std::fclose(file) == 0 && ok;
}

}  // namespace certificate_detail

// Writes "<name>.pem" and "<name>.key" into `folder`.
inline TestCertificate make_test_certificate(const std::filesystem::path& folder, const std::string& name = "server") {
  using namespace certificate_detail;
  TestCertificate made{folder / (name + ".pem"), folder / (name + ".key")};
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key != nullptr && cert != nullptr;
  if (ok) {
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86'400);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, subject);
    ok = add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
         add_extension(cert, NID_basic_constraints, "critical,CA:TRUE") &&
         X509_sign(cert, key, EVP_sha256()) > 0 &&
         write_pem(made.cert, [&](FILE* f) { return PEM_write_X509(f, cert) == 1; }) &&
         write_pem(made.key, [&](FILE* f) {
           return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
         });
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  EXPECT_TRUE(ok) << "could not make a test certificate";
  return made;
}

}  // namespace vemora::testing
