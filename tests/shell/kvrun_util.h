// Packaged files for the runtime program's tests: a piece written packaged
// by the packaging writer, as File > Package writes it.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "core/fspglue.h"
#include "piece/flwopt.h"
#include "platform/pinstance.h"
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

// Runs the shell command line while this process, a copy of the program
// that may listen, answers the other copies' questions as its message loop
// does; the exit status, -1 when it did not exit.
inline int run_answering(const std::string& command) {
  std::string shell = "/bin/sh";
  std::string dash_c = "-c";
  std::string line = command;
  char* argv[] = {shell.data(), dash_c.data(), line.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
  int raw = 0;
  while (waitpid(pid, &raw, WNOHANG) == 0) pinstance_wait(20);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace kvruntest
