// Error texts of the program's own codes and of operating-system codes.
#include "core/oserr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs tables of codes through two lookups and compares the text each returns. oserr_get_text is
// asked for operating-system codes and for some that end in the program's table, while
// oserr_get_program_text is asked for that table directly. Both hand back a pointer into one
// shared buffer, so a text holds only until the next call to either, and the last test pins that
// down.
struct OserrCase {
  ErrorCode code;
  const char* text;
};

TEST(OserrTest, OperatingSystemCodes) {
  const OserrCase cases[] = {
      {2, "no such file or directory"},
      {3, "invalid directory specification"},
      {4, "too many open files"},
      {5, "permission to access this file is denied"},
      {6, "bad file handle or attempt to write to read-only file"},
      {30, "bad file handle or attempt to write to read-only file"},
      {8, "computer memory is full"},
      {14, "computer memory is full"},
      {1130, "computer memory is full"},
      {19, "disk is write-protected"},
      {33, "disk is write-protected"},
      {108, "disk is write-protected"},
      {32, "file is already open elsewhere"},
      {80, "file already exists"},
      {112, "disk is full"},
      {160, "invalid argument"},
      {193, "invalid executable file-format"},
      {1117, "file access is denied"},
      // Longer than the 100 characters a smaller buffer would keep.
      {1118, "The filename format is incorrect, probably because long filenames are not supported on this "
             "volume. Please use a valid name."},
      // Codes of no operating-system text go to the program's table.
      {5000, "file is damaged or not an Korvana file"},
      {1234, "unknown error (1234)"},
      {1223, "unknown error (1223)"},
      {-4, "unknown error (-4)"},
  };
  // The std::string makes this compare characters; two const char pointers would be compared by
  // address. EXPECT rather than ASSERT lets the loop go on after a mismatch, and the streamed code
  // tells which row failed.
  for (const OserrCase& c : cases) EXPECT_EQ(std::string(oserr_get_text(c.code)), c.text) << "code " << c.code;
}

TEST(OserrTest, ProgramCodes) {
  // The same number can read differently here: 112 is "disk is full" through oserr_get_text but
  // "unknown error (112)" through this lookup, whereas 4 gives the same text through both.
  const OserrCase cases[] = {
      {0, "no error"},
      {4, "too many open files"},
      {5000, "file is damaged or not an Korvana file"},
      {5001, "file format is too old"},
      {5002, "missing record"},
      {5003, "too many records"},
      {5004, "file has bad or wrong type"},
      {5005, "KVM file format too old (or new)"},
      {5007, "KVM file format too old (or new)"},
      {5008, "too many icons or variables"},
      {5009, "file format is newer than this program version"},
      {5011, "internal error (ERR_REC_TOO_BIG)"},
      {5012, "internal error (ERR_REC_NEVER_CHANGED)"},
      {5013, "KVM file version is too old to move cross-platform. Convert the file on Macintosh first"},
      {6000, "import data format is unknown or invalid"},
      {7003, "cannot use same file"},
      {7004, "resource error"},
      {5006, "unknown error (5006)"},
      {8004, "unknown error (8004)"},
      {112, "unknown error (112)"},  // an operating-system code has no program text
  };
  for (const OserrCase& c : cases) EXPECT_EQ(std::string(oserr_get_program_text(c.code)), c.text) << "code " << c.code;
}

TEST(OserrTest, TheBufferIsReusedByTheNextCall) {
  // This call leaves "disk is full" in the buffer, so finding "no error" through first below shows
  // that the second call overwrote it.
  const char* first = oserr_get_text(112);
  const char* second = oserr_get_program_text(0);
  // Compares the addresses, not the characters.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "no error");
}

}  // namespace
