// Counts the reads a test's code makes from host files, through the read
// fault hook: a failure is armed behind more reads than any test makes, and
// the reads still left before it when the count is taken tell how many were
// made. No read fails meanwhile.
#pragma once

#include <cstdint>

#include "platform/phostfile.h"

namespace readcount {

class ReadCount {
 public:
  ReadCount() { arm(); }
  ~ReadCount() { phostfile_inject_error(PhostfileOp::kRead, 0, 0); }
  ReadCount(const ReadCount&) = delete;
  ReadCount& operator=(const ReadCount&) = delete;

  // The reads made since the count was started or last taken; counting
  // starts again from 0. -1 when more than the count can tell were made.
  int32_t take() {
    int32_t made = -1;
    uint32_t done = 0;
    // An empty read asks the hook and then nothing of the host.
    for (int32_t left = 0; left <= kFar; ++left) {
      if (phostfile_read_at(-1, nullptr, 0, 0, &done) == kMarker) {
        made = kFar - left;
        break;
      }
    }
    arm();
    return made;
  }

 private:
  static constexpr int32_t kFar = 1000000;
  static constexpr int kMarker = 0x7E57;  // no host read gives it
  static void arm() { phostfile_inject_error_after(PhostfileOp::kRead, kMarker, kFar, 1); }
};

}  // namespace readcount
