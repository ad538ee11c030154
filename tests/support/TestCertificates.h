#pragma once

#include <string>

// A certificate authority of the test's own and what it signed, made once per test program with the
// openssl command in a folder of the test's home: a server certificate for 127.0.0.1, ::1, localhost and
// door-1.test; one for another address only; a client certificate, which ser2net's folder of allowed
// certificates holds; and a second authority that signed none of them.
struct TestCertificates {
    std::string caFile;
    std::string otherCaFile;
    std::string serverCert, serverKey;
    std::string wrongHostCert, wrongHostKey;  // names 127.0.0.2 alone
    std::string clientCert, clientKey;
    // ser2net's folder of the users it lets in by certificate: the client's, under its name "quillon".
    std::string authDir;

    // Made on first use; empty files when the openssl command failed (error says why).
    static const TestCertificates& Get(std::string& error);
};
