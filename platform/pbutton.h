// The "button" control: push buttons, check boxes, radio buttons, group boxes and owner-drawn buttons.
// Its messages, styles and notices are declared in platform/pctl.h.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// The class's window procedure (registered by pctl_register_classes).
int32_t pbutton_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
