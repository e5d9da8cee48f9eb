// Serial ports "Com1" to "Com4", reached through termios. Each port number
// maps to a host device (/dev/ttyS0 to /dev/ttyS3 unless set otherwise; tests
// set pseudo-terminals). A port is opened for reading and writing,
// exclusively: while this program or another holds it open through here,
// a second open fails.
#pragma once

#include <cstdint>

using PserialPort = int32_t;  // 0: none

// Port numbers are 1 to 4.
constexpr int32_t PSERIAL_FIRST = 1;
constexpr int32_t PSERIAL_LAST = 4;

// Windows error numbers of a failed open.
constexpr int PSERIAL_ERR_NOT_FOUND = 2;      // no such port or device
constexpr int PSERIAL_ERR_ACCESS_DENIED = 5;  // busy, or not ours to open
constexpr int PSERIAL_ERR_NOT_PORT = 1;       // the device is not a terminal

// Maps port n to a host device path (null: back to the default).
void pserial_set_device(int32_t port, const char* host_path);
void pserial_reset_devices();
// Reads section "Ports" of a profile file (Windows form), keys "Com1" to
// "Com4", each a host device path.
void pserial_load_device_map(const char* profile_path);

// Opens port n raw, without waiting for the line: 0 with the handle, else the
// Windows error.
int pserial_open(int32_t port, PserialPort* out);
void pserial_close(PserialPort handle);
