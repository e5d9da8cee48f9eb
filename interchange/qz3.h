// Conversion of a version-3.0 piece, library or model (record store of
// generation -4) into a new file of the current format. The job copies the
// old file to the destination the author chooses, opens the copy with the
// older stamp, rewrites its library table, real variable values, user-code
// declarations and every icon, switches it to the current stamp and lets
// the upgrade passes finish it. It runs as an UpgradePass through
// convert_run_pass.
//
// Layout choices for what the old format leaves open:
// - a user function's entry in the old list (header word 16) is a field of
//   the function's number holding its library's path as a terminated text;
// - a compiled expression is printed back from its token copy and compiled
//   again, mended as a version-2 one is; a block with no readable token
//   copy is damage (5000).
//
// Invariant: the old file is only read; a job that fails or is cancelled
// after the destination was created leaves no destination behind.
#pragma once

#include <cstdint>
#include <string>

#include "interchange/convert.h"
#include "interchange/xvconv.h"

class FileSpecList;
struct DialogMessage;

// Dialog 199, "UCD Conversion Options", and its controls.
constexpr int32_t QZ3_DIALOG = 199;
constexpr int32_t QZ3_TEXT = 6;
constexpr int32_t QZ3_CHANGE = 1;
constexpr int32_t QZ3_CANCEL = 2;
constexpr int32_t QZ3_CHANGE_ALL = 3;
constexpr int32_t QZ3_SKIP = 4;
constexpr int32_t QZ3_SKIP_ALL = 5;

// The kind of a 16-bit system or movie library, by file name (ignoring
// case): 1 "user.exe", 2 "gdi.exe" or "krnl386.exe", 4 "Stagecraft_4.0" or
// "qz3scft40.xmo", else 0.
int32_t qz3_dll_replacement(const char* file_name);
// Offers to replace the library of a user function with the shadow
// declarations ("winapi.ucd" for kinds 1 and 2, "qz3scft.ucd" for 4), by
// dialog 199 unless Change All or Skip All was chosen before in this job.
// Functions whose name inside the library holds "@" are not offered. 0, or
// 1223 when the author chose Cancel.
ErrorCode qz3_replace_dll_reference(const char* function_name, const char* inner_name, FileSpecList* list);
// Forgets Change All and Skip All (a new job).
void qz3_reset_choices();
// Dialog 199's handler: string 7879 with the function's and library's
// names into control 6 when loaded; buttons 1 to 5 end it with their id.
int32_t qz3_dialog_handler(int32_t message, DialogMessage* block);

// Rewrites the old library table (header slot 7) of the file open in the
// record slot into the current form, with the locations in a new field
// group under slot 36. 0, 5000 for a table that does not read, or a store
// error.
ErrorCode qz3_convert_library_table(int32_t world);

// The job.
class ConversionJob : public UpgradePass {
 public:
  ConversionJob(XvRequest* request, int32_t mode) : UpgradePass(request->world), request_(request), mode_(mode) {}
  int32_t target_version() override { return 0; }
  int32_t current_version() override { return 0; }
  bool applies() override { return true; }
  // Chooses the destination, copies the old file there and opens the copy.
  ErrorCode begin() override;
  // Converts the world.
  ErrorCode run() override;
  // Switches the file to the current stamp.
  ErrorCode record_version() override;
  void cleanup() override;
  // The post-open pass; a library or model is saved at once.
  void mark_modified() override;
  ErrorCode finish_error() const { return finish_error_; }

 private:
  ErrorCode convert_variables();
  ErrorCode convert_functions();
  ErrorCode convert_icons();
  XvRequest* request_;
  int32_t mode_;
  ErrorCode finish_error_ = 0;
};

// Runs a ConversionJob: the runner's result (0 with the new world open).
// *not_cancelled is 0 for 100 (the file dialog cancelled) and 1223 (the
// progress dialog cancelled), else 1.
ErrorCode qz3_convert_file(XvRequest* request, const char* name, int32_t file_type, int32_t* not_cancelled);
