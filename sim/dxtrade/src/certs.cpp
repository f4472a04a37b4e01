// Certificate generation with the OpenSSL 3 API: EC P-256 keys, SHA-256 signatures.
#include "sim/dxtrade/src/certs.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace dxtrade_sim {
namespace {

struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(std::FILE* p) const { std::fclose(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

std::string openssl_error(const std::string& what) {
  unsigned long code = ERR_get_error();
  char text[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return what + ": " + text;
}

Owned<EVP_PKEY> new_key() { return Owned<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate for `subject_cn` with `key`, signed by `issuer_key` (issuer name and key id
// from `issuer`, or from the certificate itself when `issuer` is null).
Expected<Owned<X509>> make_certificate(const char* subject_cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                                       bool is_ca) {
  Owned<X509> cert(X509_new());
  if (!cert) return Failure{openssl_error("X509_new")};
  X509_set_version(cert.get(), 2);  // v3

  unsigned char serial_bytes[16];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) return Failure{openssl_error("RAND_bytes")};
  serial_bytes[0] &= 0x7F;  // a positive serial
  Owned<BIGNUM> serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
  if (!serial || BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    return Failure{openssl_error("serial number")};
  }
  // Valid from a day ago, so a clock slightly behind on the client side does not matter.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);

  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("dxtrade-sim"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject_cn), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  X509_set_pubkey(cert.get(), key);

  bool ok = true;
  if (is_ca) {
    ok = add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  ok = ok && add_extension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
       add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (!ok) return Failure{openssl_error("certificate extensions")};
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return Failure{openssl_error("X509_sign")};
  return cert;
}

Expected<void> write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  // Keys are created owner-only from the start rather than tightened afterwards.
  ::mode_t old_mask = ::umask(key != nullptr ? 077 : 022);
  Owned<std::FILE> file(std::fopen(path.c_str(), "wb"));
  ::umask(old_mask);
  if (!file) return Failure{"cannot write " + path.string()};
  if (key != nullptr) ::chmod(path.c_str(), 0600);
  bool ok = cert != nullptr ? PEM_write_X509(file.get(), cert) == 1
                            : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (!ok) return Failure{openssl_error("writing " + path.string())};
  if (std::fflush(file.get()) != 0) return Failure{"cannot write " + path.string()};
  return {};
}

}  // namespace

CertificateFiles certificate_files(const std::filesystem::path& dir) {
  return {dir / "ca.pem", dir / "cert.pem", dir / "key.pem", dir / "untrusted-cert.pem", dir / "untrusted-key.pem"};
}

bool certificates_present(const std::filesystem::path& dir) {
  auto f = certificate_files(dir);
  std::error_code ec;
  for (const auto& p : {f.ca, f.cert, f.key, f.untrusted_cert, f.untrusted_key}) {
    if (!std::filesystem::exists(p, ec)) return false;
  }
  return true;
}

Expected<void> generate_certificates(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Failure{"cannot create " + dir.string() + ": " + ec.message()};

  auto ca_key = new_key();
  auto server_key = new_key();
  auto stray_key = new_key();
  if (!ca_key || !server_key || !stray_key) return Failure{openssl_error("key generation")};

  auto ca = make_certificate("dxtrade-sim test CA", ca_key.get(), nullptr, ca_key.get(), true);
  if (!ca) return Failure{ca.error()};
  auto server = make_certificate("127.0.0.1", server_key.get(), ca->get(), ca_key.get(), false);
  if (!server) return Failure{server.error()};
  auto stray = make_certificate("127.0.0.1", stray_key.get(), nullptr, stray_key.get(), false);
  if (!stray) return Failure{stray.error()};

  auto files = certificate_files(dir);
  for (auto result : {write_pem(files.ca, ca->get(), nullptr), write_pem(files.cert, server->get(), nullptr),
                      write_pem(files.key, nullptr, server_key.get()),
                      write_pem(files.untrusted_cert, stray->get(), nullptr),
                      write_pem(files.untrusted_key, nullptr, stray_key.get())}) {
    if (!result) return result;
  }
  return {};
}

}  // namespace dxtrade_sim
