// Checks of the variables dialogs.
#include "dialogs/dlgvars.h"

#include <cstring>

#include "script/ev_scan.h"
#include "script/var.h"

bool dlgvars_check_new_name(int32_t world, char* text) {
  (void)world;
  if (!text) return false;
  size_t start = 0, end = std::strlen(text);
  while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::memmove(text, text + start, end - start);
  text[end - start] = 0;
  const size_t length = end - start;
  // A longer name could not be stored: the table keeps 40 characters.
  if (length == 0 || length > static_cast<size_t>(VAR_NAME_SIZE - 1)) return false;
  return static_cast<size_t>(ev_scan_identifier_length(text)) == length;
}
