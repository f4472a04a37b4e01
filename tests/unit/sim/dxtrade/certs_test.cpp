// The generated certificates: the server's verifies for 127.0.0.1 and localhost against the
// CA, the untrusted one does not, and private keys are private.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "sim/dxtrade/src/certs.hpp"

namespace dxtrade_sim {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;

Cert read_cert(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  Cert cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return cert;
}

// Verifies `leaf` against `ca` as a TLS client would for `host` (an IP address or a name).
int verify(X509* ca, X509* leaf, const char* host, bool ip) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  X509_STORE_add_cert(store.get(), ca);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  X509_STORE_CTX_init(ctx.get(), store.get(), leaf, nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT);
  if (ip) X509_VERIFY_PARAM_set1_ip_asc(param, host);
  else X509_VERIFY_PARAM_set1_host(param, host, 0);
  if (X509_verify_cert(ctx.get()) == 1) return X509_V_OK;
  return X509_STORE_CTX_get_error(ctx.get());
}

class Certificates : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sim-certs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::filesystem::path(tmpl) / "nested";
  }
  void TearDown() override { std::filesystem::remove_all(dir_.parent_path()); }
  std::filesystem::path dir_;
};

TEST_F(Certificates, ServerCertificateVerifiesAgainstTheCaOnly) {
  EXPECT_FALSE(certificates_present(dir_));
  auto made = generate_certificates(dir_);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(certificates_present(dir_));

  auto files = certificate_files(dir_);
  Cert ca = read_cert(files.ca), server = read_cert(files.cert), stray = read_cert(files.untrusted_cert);
  ASSERT_TRUE(ca && server && stray);
  EXPECT_EQ(verify(ca.get(), server.get(), "127.0.0.1", true), X509_V_OK);
  EXPECT_EQ(verify(ca.get(), server.get(), "localhost", false), X509_V_OK);
  EXPECT_EQ(verify(ca.get(), server.get(), "127.0.0.2", true), X509_V_ERR_IP_ADDRESS_MISMATCH);
  EXPECT_NE(verify(ca.get(), stray.get(), "127.0.0.1", true), X509_V_OK);
  EXPECT_EQ(verify(stray.get(), stray.get(), "127.0.0.1", true), X509_V_OK) << "the stray one is self-signed";

  for (const auto& key : {files.key, files.untrusted_key}) {
    struct stat st{};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
  }
}

TEST_F(Certificates, UnwritableDirectoryIsAnError) {
  auto made = generate_certificates("/proc/no-such-place/certs");
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().find("/proc/no-such-place/certs"), std::string::npos) << made.error();
}

}  // namespace
}  // namespace dxtrade_sim
