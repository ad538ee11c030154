#pragma once

#include <netdb.h>

#include <memory>
#include <string>

#include "base/Result.h"
#include "network/ConnectTime.h"

struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// The addresses of host (a name, or an IPv4 or IPv6 address) for a TCP connection to port. A name is
// looked up on a thread of its own, so that the wait ends with the connect time or when wakeFd is
// signalled (then the failure's osError is ECANCELED) however long the system's resolver takes; a lookup
// given up for ends by itself.
Status LookUpHost(const std::string& host, std::uint16_t port, const ConnectTime& time, int wakeFd, AddressList& found);
