/*
 * Checks that TerminationSignals turns SIGTERM and SIGHUP into input on its descriptor without
 * ending the process. It also checks that Take reports each signal once and then 0, and that
 * destroying the object restores SIGTERM's earlier handling.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

#include "console/TerminationSignals.h"

namespace {

// Waits up to five seconds for input.
bool Readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, 5000) == 1;
}

TEST(TerminationSignals, EachSignalWaitsInTheDescriptorUntilTaken) {
    struct sigaction before = {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        TerminationSignals signals;
        for (const int signal : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(signal);
            ASSERT_EQ(::raise(signal), 0) << "the process goes on";
            ASSERT_TRUE(Readable(signals.Descriptor()));
            EXPECT_EQ(signals.Take(), signal);
            EXPECT_EQ(signals.Take(), 0) << "told once";
        }
    }
    struct sigaction after = {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the earlier handling is back";
}

}  // namespace
