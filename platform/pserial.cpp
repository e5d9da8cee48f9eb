// Serial ports through termios; see pserial.h.
//
// Exclusive use: the open descriptor takes a non-blocking exclusive lock on
// the device (honoured by every program that locks it, whoever it runs as)
// and sets the terminal's exclusive mode (which refuses further opens by
// ordinary users).
#include "platform/pserial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/pprofile.h"

namespace {

std::string g_pserial_devices[PSERIAL_LAST + 1];

std::string pserial_device_of(int32_t port) {
  if (!g_pserial_devices[port].empty()) return g_pserial_devices[port];
  return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace

void pserial_set_device(int32_t port, const char* host_path) {
  if (port < PSERIAL_FIRST || port > PSERIAL_LAST) return;
  g_pserial_devices[port] = host_path ? host_path : "";
}

void pserial_reset_devices() {
  for (std::string& device : g_pserial_devices) device.clear();
}

void pserial_load_device_map(const char* profile_path) {
  for (int32_t port = PSERIAL_FIRST; port <= PSERIAL_LAST; ++port) {
    const std::string key = "Com" + std::to_string(port);
    char value[512] = "";
    if (pprofile_get_string(profile_path, "Ports", key.c_str(), "", value, sizeof value) > 0) {
      pserial_set_device(port, value);
    }
  }
}

int pserial_open(int32_t port, PserialPort* out) {
  *out = 0;
  if (port < PSERIAL_FIRST || port > PSERIAL_LAST) return PSERIAL_ERR_NOT_FOUND;
  const std::string device = pserial_device_of(port);
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENXIO || errno == ENODEV ? PSERIAL_ERR_NOT_FOUND
                                                                           : PSERIAL_ERR_ACCESS_DENIED;
  termios settings{};
  if (!::isatty(fd) || ::tcgetattr(fd, &settings) != 0) {
    ::close(fd);
    return PSERIAL_ERR_NOT_PORT;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return PSERIAL_ERR_ACCESS_DENIED;
  }
  ::ioctl(fd, TIOCEXCL);
  ::cfmakeraw(&settings);
  ::tcsetattr(fd, TCSANOW, &settings);
  *out = fd + 1;
  return 0;
}

void pserial_close(PserialPort handle) {
  if (handle <= 0) return;
  const int fd = handle - 1;
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}
