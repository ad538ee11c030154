#pragma once

#include <gtest/gtest.h>

#include "serial/Serial.h"
#include "tests/support/PtyPair.h"

// A CSerial opened as the system opens it, on a pty whose other end the test plays.
class OpenPort : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), 0); }

    PtyPair m_pty;
    CSerial m_serial;
};
