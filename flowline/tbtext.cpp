#include "flowline/tbtext.h"

int32_t tbtext_commit_text_edit() { return 1; }
