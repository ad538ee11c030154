#pragma once

#include "base/Result.h"
#include "network/ConnectTime.h"
#include "network/NetworkAddress.h"
#include "network/UniqueFd.h"

// A TCP connection to the address's host and port, non-blocking, made within the connect time: each
// address the host has is tried in turn. Small packets go out at once (no Nagle), and a peer that vanishes
// without closing is noticed on an idle connection within 30 s (keepalive), and within as long when what
// was sent is not acknowledged. A wake on wakeFd gives up with osError ECANCELED; every other failure says
// why in one line.
Status ConnectTcp(const NetworkAddress& address, const ConnectTime& time, int wakeFd, UniqueFd& socket);
