// Serial ports: a pseudo-terminal stands in for the device; a port is held
// exclusively until it is closed, and missing or unsuitable devices give the
// errors the callers compare.
#include "platform/pserial.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// The master side stays open for the whole test. The path of the slave side is what the tests
// register as a port's device.
class PserialTest : public testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    // The slave can be opened only after grantpt and unlockpt. ptsname may return a static buffer,
    // so the name is copied into a string.
    slave_ = ptsname(master_);
  }
  void TearDown() override {
    pserial_reset_devices();
    // TearDown also runs after a failed assertion in SetUp, where master_ may still be negative.
    if (master_ >= 0) close(master_);
  }
  int master_ = -1;
  std::string slave_;
};

TEST_F(PserialTest, APortIsHeldExclusivelyUntilClosed) {
  pserial_set_device(2, slave_.c_str());
  PserialPort first = 0;
  ASSERT_EQ(pserial_open(2, &first), 0);
  EXPECT_NE(first, 0);
  PserialPort second = 0;
  EXPECT_EQ(pserial_open(2, &second), PSERIAL_ERR_ACCESS_DENIED);
  // A refused open must leave the caller's handle at zero.
  EXPECT_EQ(second, 0);
  pserial_close(first);
  ASSERT_EQ(pserial_open(2, &second), 0);
  pserial_close(second);
}

TEST_F(PserialTest, MissingAndUnsuitableDevicesAreRefused) {
  char folder[] = "/tmp/kvserialXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string plain = std::string(folder) + "/plain";
  std::ofstream(plain) << "not a terminal";
  pserial_set_device(1, (std::string(folder) + "/missing").c_str());
  pserial_set_device(3, plain.c_str());
  PserialPort port = 0;
  EXPECT_EQ(pserial_open(1, &port), PSERIAL_ERR_NOT_FOUND);
  EXPECT_EQ(pserial_open(3, &port), PSERIAL_ERR_NOT_PORT);
  // This test gives numbers 0 and 5 no device, and they yield the same error as a path that does
  // not exist.
  EXPECT_EQ(pserial_open(0, &port), PSERIAL_ERR_NOT_FOUND);
  EXPECT_EQ(pserial_open(5, &port), PSERIAL_ERR_NOT_FOUND);
  EXPECT_EQ(port, 0);
  // rmdir removes only an empty directory, so the file goes first.
  unlink(plain.c_str());
  rmdir(folder);
}

}  // namespace
