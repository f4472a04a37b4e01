// Test certificates: a private CA and a server certificate for 127.0.0.1 and localhost signed
// by it, so clients can verify the simulator with SSL_CERT_FILE=ca.pem (or curl --cacert)
// without turning verification off; plus a self-signed certificate for the same names that no
// CA vouches for, for the untrusted-certificate case.
#pragma once

#include <filesystem>

#include "sim/common/expected.hpp"

namespace dxtrade_sim {

using sim_common::Expected;
using sim_common::Failure;

struct CertificateFiles {
  std::filesystem::path ca;              // ca.pem: the CA certificate, the clients' trust anchor
  std::filesystem::path cert;            // cert.pem: the server certificate
  std::filesystem::path key;             // key.pem: its private key
  std::filesystem::path untrusted_cert;  // untrusted-cert.pem: self-signed, not from the CA
  std::filesystem::path untrusted_key;   // untrusted-key.pem
};

CertificateFiles certificate_files(const std::filesystem::path& dir);

// Writes all five files into `dir` (created if missing), replacing earlier ones. Keys are
// written readable by the owner only.
Expected<void> generate_certificates(const std::filesystem::path& dir);

// True when every file of the set exists.
bool certificates_present(const std::filesystem::path& dir);

}  // namespace dxtrade_sim
