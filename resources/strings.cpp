// The string table: texts addressed by number. Single-byte Windows-1252;
// non-ASCII characters are written as \x escapes.
#include "platform/pres.h"

const ResString g_res_strings[] = {
    {0, "Korvana"},      // the program's name
    {1, "3.5"},          // the program's version text
    {2, "%s (%s)"},      // version line: version text, word size
    {16, "Sun"},  // short weekday names
    {17, "Mon"},
    {18, "Tue"},
    {19, "Wed"},
    {20, "Thu"},
    {21, "Fri"},
    {22, "Sat"},
    {32, "Jan"},  // short month names
    {33, "Feb"},
    {34, "Mar"},
    {35, "Apr"},
    {36, "May"},
    {37, "Jun"},
    {38, "Jul"},
    {39, "Aug"},
    {40, "Sep"},
    {41, "Oct"},
    {42, "Nov"},
    {43, "Dec"},
    {56, "no"},  // settings "Options" / "QuickTime" value that keeps QuickTime off
    {1184, "January"},  // long month names
    {1185, "February"},
    {1186, "March"},
    {1187, "April"},
    {1188, "May"},
    {1189, "June"},
    {1190, "July"},
    {1191, "August"},
    {1192, "September"},
    {1193, "October"},
    {1194, "November"},
    {1195, "December"},
    {1200, "Sunday"},  // long weekday names
    {1201, "Monday"},
    {1202, "Tuesday"},
    {1203, "Wednesday"},
    {1204, "Thursday"},
    {1205, "Friday"},
    {1206, "Saturday"},
    {1472, "kv3"},  // extension of pieces (file kind 2)
    {1473, "app"},  // extension of packaged pieces without the runtime program (file kind 3)
    {1504, "KV35.INI"},  // the settings file, in the Windows folder
    {1507, "KV3_DATA\\"},  // records folder under the Windows folder
    {1533, "None"},  // settings "Video" default player and overlay
    {1535, "Printer Port"},  // settings "Video" / "Port" default
    {6710, "..."},       // ellipsis for shortened texts
    {6796, "Directory"},  // settings section of the file dialogs' last folders
    {6797, "Courses"},  // its keys, one per kind of file dialog
    {6798, "Packages"},
    {6799, "Libraries"},
    {6800, "Movies"},
    {6801, "Models"},
    {6802, "Graphics"},
    {6803, "Sounds"},
    {6804, "Functions"},
    {6805, "Cursors"},
    {6844, "Margin"},  // settings "PrinterFonts" keys
    {6845, "Options"},
    {6846, "Contents"},
    {6847, "Map"},
    {6906, "8"},  // settings "Preferences" / "CalcSize" default
    {7052, "no such file or directory"},  // operating-system error texts (core/oserr.cpp gives the index of each code)
    {7053, "invalid directory specification"},
    {7054, "too many open files"},
    {7055, "permission to access this file is denied"},
    {7056, "bad file handle or attempt to write to read-only file"},
    {7057, "computer memory is full"},
    {7058, "disk is write-protected"},
    {7059, "file is already open elsewhere"},
    {7060, "file already exists"},
    {7061, "disk is full"},
    {7062, "invalid argument"},
    {7063, "invalid executable file-format"},
    {7064, "file access is denied"},
    {7065, "The filename format is incorrect, probably because long filenames are not supported on this volume. Please use a valid name."},
    {7520, "Helvetica=Arial"},  // default "FontMapping" entries (up to 16, ending at the first without '=')
    {7521, "New York=MS Serif"},
    {7522, "Geneva=MS Sans Serif"},
    {7523, "Chicago=System"},
    {7524, "Monaco=Terminal"},
    {7525, "Times=Times New Roman"},
    {7526, "Courier=Courier New"},
    {7552, "no error"},  // program error texts (core/oserr.cpp gives the index of each code)
    {7553, "too many open files"},
    {7554, "file is damaged or not an Korvana file"},
    {7555, "file format is too old"},
    {7556, "missing record"},
    {7557, "too many records"},
    {7558, "file has bad or wrong type"},
    {7559, "KVM file format too old (or new)"},
    {7560, "too many icons or variables"},
    {7561, "file format is newer than this program version"},
    {7562, "internal error (ERR_REC_TOO_BIG)"},
    {7563, "internal error (ERR_REC_NEVER_CHANGED)"},
    {7564, "KVM file version is too old to move cross-platform. Convert the file on Macintosh first"},
    {7565, "import data format is unknown or invalid"},
    {7566, "cannot use same file"},
    {7567, "resource error"},
    {7568, "unknown error (%d)"},
    {7810, "32-bit"},
    {7817, "Windows 95 (%ld.%ld)"},
    {7818, "Windows NT (%ld.%ld)"},
    {7819, "Win32s on Windows %ld.%ld"},
};

const size_t g_res_string_count = sizeof g_res_strings / sizeof g_res_strings[0];
