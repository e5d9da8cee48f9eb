// Alert templates (resource type 256), addressed by alert number.
// Icon kinds: 0 information, 1 exclamation, 2 stop, 3 question. A label
// that begins with a digit d puts its button at place d; "%m" in a text
// inserts the sub-message whose number is the next argument.
#include "platform/pres.h"

namespace {
constexpr uint16_t kExclamation = 1;
constexpr uint16_t kStop = 2;
}  // namespace

const ResAlert g_res_alerts[] = {
    {15, kStop, {"Cancel", "", ""}, "%m",
     {
         "The file \"%s\" cannot be opened because the following error has occurred: %s.",
         "The new file cannot be created because the following error has occurred: %s.",
         "The file \"%s\" cannot be saved because the following error has occurred: %s.",
         "There is not enough memory available to open \"%s\".  Try closing other applications to free up "
         "memory.",
         "Cannot replace the original file \"%s\" in conversion.  Choose another file name.",
         "The records file cannot be created because the following error has occurred: %s.",
     }},
    {49, kExclamation, {"2Cancel", "1Continue", ""},
     "There is probably not enough space to save \"%s\" on drive %s. Click Cancel to choose another disk or "
     "click Continue to try anyway.",
     {}},
    {207, kStop, {"Continue", "&Quit", ""}, "A serious error has occurred: Could not load message resource #%d.",
     {}},
};

const size_t g_res_alert_count = sizeof g_res_alerts / sizeof g_res_alerts[0];
