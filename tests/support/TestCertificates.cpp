/*
 * Builds, once per process, a test certificate authority and the certificates it signs by running
 * the openssl command through ChildProcess, then fills ser2net's folder of allowed client
 * certificates. Get guards this work with a mutex and keeps the result and any failure in statics.
 * Later calls therefore return the same paths, or the same error, without running openssl again.
 */
#include "tests/support/TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tests/support/ChildProcess.h"

namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";

bool Run(const std::vector<std::string>& args, std::string& error) {
    std::string output;
    std::string errors;
    if (ChildProcess::Run(kOpenssl, args, &output, &errors) != 0) {
        // args.front() is the openssl subcommand, so the message names the step that failed.
        error = "openssl " + args.front() + " failed: " + errors;
        return false;
    }
    return true;
}

bool NewKey(const std::string& key, std::string& error) {
    // Each key is a new P-256 elliptic-curve key.
    return Run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", key}, error);
}

bool SelfSigned(const std::string& folder, const std::string& name, const std::string& subject, std::string& error) {
    return NewKey(folder + "/" + name + ".key", error) &&
           Run({"req", "-x509", "-new", "-key", folder + "/" + name + ".key", "-out", folder + "/" + name + ".crt",
                "-days", "2", "-subj", subject},
               error);
}

bool Signed(const std::string& folder, const std::string& name, const std::string& subject, const std::string& names,
            std::string& error) {
    const std::string base = folder + "/" + name;
    std::ofstream(base + ".ext") << (names.empty() ? "" : "subjectAltName=" + names + "\n");
    return NewKey(base + ".key", error) &&
           Run({"req", "-new", "-key", base + ".key", "-out", base + ".csr", "-subj", subject}, error) &&
           Run({"x509", "-req", "-in", base + ".csr", "-CA", folder + "/ca.crt", "-CAkey", folder + "/ca.key",
                "-CAcreateserial", "-out", base + ".crt", "-days", "2", "-extfile", base + ".ext"},
               error);
}

// ser2net lets a client in whose certificate, or its authority's, is in the folder of its name.
bool Allow(const std::string& folder, std::string& error) {
    const std::string allowed = folder + "/auth/quillon/allowed_certs";
    std::filesystem::create_directories(allowed);
    std::filesystem::copy_file(folder + "/client.crt", allowed + "/client.crt");
    std::filesystem::copy_file(folder + "/ca.crt", allowed + "/ca.crt");
    // openssl rehash adds the hash-named links by which a certificate in the folder is looked up.
    return Run({"rehash", allowed}, error);
}

}  // namespace

const TestCertificates& TestCertificates::Get(std::string& error) {
    static std::mutex made;
    static TestCertificates certificates;
    static std::string failure;
    const std::lock_guard lock(made);
    // The work runs only while neither a result nor a failure is stored.
    if (certificates.caFile.empty() && failure.empty()) {
        std::string folder = std::string(std::getenv("HOME")) + "/certificates-XXXXXX";
        ::mkdtemp(folder.data());
        // The order matters: ca.crt and ca.key must exist before Signed uses them, and Allow
        // copies client.crt only after it is made. The && chain stops at the first failing step,
        // whose message stays in failure.
        const bool ok =
            SelfSigned(folder, "ca", "/CN=Quillon Test CA", failure) &&
            SelfSigned(folder, "other-ca", "/CN=Another CA", failure) &&
            Signed(folder, "server", "/CN=door-1", "IP:127.0.0.1,IP:::1,DNS:localhost,DNS:door-1.test", failure) &&
            Signed(folder, "wrong-host", "/CN=door-2", "IP:127.0.0.2", failure) &&
            Signed(folder, "client", "/CN=quillon", "", failure) && Allow(folder, failure);
        if (ok) {
            // The fields are set only on success, so a failure leaves every path empty.
            certificates = {folder + "/ca.crt",     folder + "/other-ca.crt",   folder + "/server.crt",
                            folder + "/server.key", folder + "/wrong-host.crt", folder + "/wrong-host.key",
                            folder + "/client.crt", folder + "/client.key",     folder + "/auth"};
        }
    }
    // Every call receives the stored failure, which is empty after success.
    error = failure;
    return certificates;
}
