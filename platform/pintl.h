// The international separators of the system settings (WIN.INI "intl"):
// decimal, thousands and list separators. US defaults until set.
// Each "characters" set is the setting followed by the US character, which
// numbers typed the US way are also read with.
#pragma once

void pintl_set_separators(const char* decimal, const char* thousands, const char* list);
void pintl_reset();  // back to the US defaults

char pintl_decimal_char();
char pintl_thousands_char();
char pintl_list_char();
const char* pintl_decimal_chars();    // setting + "."
const char* pintl_thousands_chars();  // setting + ","
const char* pintl_list_chars();       // setting + ","
