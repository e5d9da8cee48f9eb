// The files of a learner's run: the piece the runtime program is given, or
// the package inside its own executable, and the learner's data folder
// that holds the user records and the resume file.
//
// A learner's run never writes into the packaged file: a package inside the
// executable is copied to a private temporary file (mode 0600) that is
// opened instead and deleted at the end; a piece file is opened read-only.
#pragma once

#include <string>

#include "core/errcode.h"

struct HeadlessRun;

struct RunfilePiece {
  std::string path;     // the host file the run opens
  std::string name;     // the file the learner named or started (absolute host path)
  std::string private_copy;  // the temporary copy to delete, "" when none
};

// The piece at host path file (a piece, a packaged file or an executable
// package), or with file "" the package inside the running program. 0,
// ERR_WRONG_KIND for a program holding no package, or the error of reading
// or copying it.
ErrorCode runfile_open(const std::string& file, RunfilePiece* out);
// Deletes the private copy, if any.
void runfile_close(RunfilePiece* piece);
// Makes the learner's data folder (host path) when it does not exist and
// names it as the run's records folder. 0 or an error.
ErrorCode runfile_use_learner_folder(const std::string& folder);
// The user-records file of the piece named name (host path) in the
// learner's folder (host path).
std::string runfile_records_path(const std::string& folder, const std::string& name);

// Jumps of the learner's run between the pieces of a course: the run's
// piece is switched in place, nothing is saved into a piece, and a target
// not found as named is looked for beside the first file (first_name, host
// path) as its packaged file ("<name>.kpr") and then as its executable
// package ("<name>"). runfile_end_jumps deletes the private copies made.
void runfile_install_jumps(HeadlessRun* run, const std::string& first_name);
void runfile_end_jumps();
