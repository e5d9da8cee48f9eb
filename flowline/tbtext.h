// Text editing in the toolbox.
//
// Until the toolbox exists no text is ever being edited, so there is
// always nothing left to finish.
#pragma once

#include <cstdint>

// Finishes the text being edited in the toolbox; 0 when it cannot be
// accepted.
int32_t tbtext_commit_text_edit();
