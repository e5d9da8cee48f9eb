// The host's own zone rules for a test, summer time included: TZ set to
// POSIX rules, which the C run time reads without a zone database. Setting
// a zone clears the zone override of ptime; TZ is given back as it was when
// the guard ends.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/ptime.h"

namespace hostzone {

class HostZone {
 public:
  HostZone() {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (tz) saved_tz_ = tz;
  }
  HostZone(const HostZone&) = delete;
  HostZone& operator=(const HostZone&) = delete;
  ~HostZone() {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void set(const char* rules) {
    ptime_set_zone_west(nullptr);
    setenv("TZ", rules, 1);
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string saved_tz_;
};

}  // namespace hostzone
