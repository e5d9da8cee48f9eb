// Resources given as their exact bytes.
#include "platform/pres.h"

const ResBinary g_res_binaries[] = {
    // The version resource: its first u32 (little-endian) is the program
    // version that every file stamp carries; files written by a newer
    // program are told apart by it.
    {RES_TYPE_VERSION, 1, {22, 0, 0, 0}},
};
const size_t g_res_binary_count = sizeof g_res_binaries / sizeof g_res_binaries[0];
