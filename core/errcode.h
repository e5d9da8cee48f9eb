// The program's own error codes. Errors are plain integers: 0 is success,
// operating-system codes pass through with their Windows numbers, and these
// are the codes the program adds. The numbers are shown to authors and stored
// in logs, so they never change.
#pragma once

#include <cstdint>

using ErrorCode = int32_t;

constexpr ErrorCode ERR_NONE = 0;
constexpr ErrorCode ERR_FILE_NOT_FOUND = 2;
constexpr ErrorCode ERR_PATH_NOT_FOUND = 3;
constexpr ErrorCode ERR_OUT_OF_MEMORY = 8;
constexpr ErrorCode ERR_CANCELLED = 100;          // cancelled by the author
constexpr ErrorCode ERR_WRITE_PROTECTED = 108;    // write-protected removable drive
constexpr ErrorCode ERR_DISK_FULL = 112;          // also: a memory file cannot grow
constexpr ErrorCode ERR_INVALID_ARGUMENT = 160;   // also: unknown open-file reference
constexpr ErrorCode ERR_VOLUME_QUERY = 1005;
constexpr ErrorCode ERR_NAME_TOO_LONG = 1118;
constexpr ErrorCode ERR_USER_CANCELLED = 1223;
constexpr ErrorCode ERR_FILE_DAMAGED = 5000;
constexpr ErrorCode ERR_FORMAT_TOO_OLD = 5001;
constexpr ErrorCode ERR_MISSING_RECORD = 5002;
constexpr ErrorCode ERR_TOO_MANY_RECORDS = 5003;  // record cache only; callers see 8
constexpr ErrorCode ERR_WRONG_KIND = 5004;
constexpr ErrorCode ERR_OLD_VERSION_5005 = 5005;
constexpr ErrorCode ERR_SHORT_READ = 5006;
constexpr ErrorCode ERR_OLD_VERSION_5007 = 5007;
constexpr ErrorCode ERR_TOO_MANY_ITEMS = 5008;    // icons or variables
constexpr ErrorCode ERR_FORMAT_TOO_NEW = 5009;
constexpr ErrorCode ERR_OTHER_BYTE_ORDER = 5010;
constexpr ErrorCode ERR_FIXED_RECORD_TOO_BIG = 5011;
constexpr ErrorCode ERR_FIXED_RECORD_UNCHANGED = 5012;
constexpr ErrorCode ERR_OLD_FORMAT_UNCONVERTIBLE = 5013;
constexpr ErrorCode ERR_DIRECTORY_FULL = 5014;
constexpr ErrorCode ERR_UNKNOWN_IMPORT_FORMAT = 6000;
constexpr ErrorCode ERR_SAME_FILE = 7003;
constexpr ErrorCode ERR_RESOURCE = 7004;
constexpr ErrorCode ERR_NULL_FILE_SPEC = 8004;
