// File names and folders as the running piece presents them.
//
// The run chooses two forms: the path type (0 drive-based, 1 UNC network
// paths) and the naming (0 8.3 names, 1 long file names). Each is the
// stored value of its system variable (PathType, FileNameType) when the
// piece has set one, else the piece's File Setup setting.
//
// The records folder is chosen in this order: the settings key
// "RecordsLocation" in the section named after the piece's file name
// without extension; the same key in section "Directory"; else the Windows
// folder followed by "KV3_DATA\" (string 1507), added only while the path
// stays below 251 characters; or, in place of that default, the learner's
// folder a runtime program names.
//
// Every text operation copies into buffer (always terminated, truncated to
// size) and answers 0 or the file spec's error.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "core/nodeattr.h"
#include "script/eval.h"

class SpecRoot;

// System variables the run's forms are kept in; they start from the piece's
// settings NODE_ATTR_NETWORK_PATHS and NODE_ATTR_LONG_FILE_NAMES.
constexpr int16_t EXFSP_PATH_TYPE_VARIABLE = 8387;
constexpr int16_t EXFSP_NAME_TYPE_VARIABLE = 8388;

// The run's path type (0 drive-based, 1 UNC) and naming (0 8.3, 1 long).
int32_t exfsp_path_type();
int32_t exfsp_name_type();

// FileName: the piece's file name in the run's naming; "[Untitled]" for a
// piece never saved (answer 0).
ErrorCode exfsp_file_name(char* buffer, int32_t size);
// FileLocation: the piece's folder in the run's forms.
ErrorCode exfsp_file_location(char* buffer, int32_t size);
// RecordsLocation: the records folder, with a final backslash; 2 when it
// does not fit or cannot be had.
ErrorCode exfsp_records_location(char* buffer, int32_t size);
// OrigWorkingDirectory: the folder that was current at start-up, in the
// run's forms.
ErrorCode exfsp_orig_working_folder(char* buffer, int32_t size);
// NetLocation: always empty.
ErrorCode exfsp_net_location(char* buffer, int32_t size);
// The name that a file spec names, in the run's naming.
ErrorCode exfsp_spec_name_text(SpecRoot* spec, char* buffer, int32_t size);
// FileTitle: the piece title of the file setup (the root's title), else
// the display name of the saved file, else empty.
ErrorCode exfsp_file_title(char* buffer, int32_t size);
// The value of a system variable of the piece's file and its user records
// (by VarId): FileTitle, FileName, FileLocation, RecordsLocation,
// OrigWorkingDirectory, NetLocation, the run's forms, DiskBytes (free bytes
// of the piece's volume), FileSize (the piece file's size, 0 when it
// cannot be opened), the resume settings Resume and ResumeIcon (the
// kernel's), and the session counters and dates (experm_get_variable): 1
// with *value written over, 0 for any other variable.
int32_t exfsp_get_variable(int16_t variable, ScriptValue* value);
// An assignment to Resume (the kernel's resume setting, which only a piece
// set to resume can switch) or ResumeIcon (the kernel keeps a valid
// Calculation icon, 0 clears): 1 when taken, 0 for any other variable.
int32_t exfsp_set_variable(int16_t variable, const ScriptValue* value);
// Remembers the current folder; called once when the system variables are
// set up at start-up.
void exfsp_capture_start_folder();
// The learner's folder (Windows form) that stands in place of the default
// records folder; "" goes back to the default.
void exfsp_set_learner_folder(const std::string& folder);

// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exfsp_register_variables();
