// Packaged files for the runtime program's tests: a piece written packaged
// by the packaging writer, as File > Package writes it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/fspglue.h"
#include "piece/flwopt.h"
#include "platform/ppath.h"
#include "shell/close.h"
#include "shell/headless.h"

namespace kvruntest {

// Writes the piece (host path) packaged at the host path packaged.
inline void package(const std::string& piece, const std::string& packaged) {
  HeadlessRun run;
  ASSERT_EQ(headless_open(&run, piece), 0);
  SpecRoot* target = nullptr;
  EXPECT_EQ(fspglue_new_spec_from_path(ppath_from_host(packaged).c_str(), &target), 0);
  if (target) {
    EXPECT_EQ(close_write_fresh(1, FLWOPT_PACKAGE, target, "Packaging", nullptr), 0);
    fspglue_free_spec(target);
  }
  headless_close(&run);
}

}  // namespace kvruntest
