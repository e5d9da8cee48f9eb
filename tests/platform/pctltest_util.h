// The list and combo box tests' fixture: the controls' fixture, with each
// control made as a child and what its creation told the parent forgotten.
#pragma once

#include "platform/pwin.h"
#include "tests/platform/pctlcase_util.h"

namespace pctltest {

using pctlcase::Heard;
using pctlcase::heard;
using pctlcase::kCellHeight;
using pctlcase::kCharWidth;
using pctlcase::measured_height;

class ListTest : public pctlcase::ControlTest {
 protected:
  WindowId control(const char* class_name, uint32_t style, PRect rect, int32_t id = 7) {
    WindowId w = ControlTest::control(class_name, style | PWIN_STYLE_CHILD, rect, id);
    heard().clear();
    return w;
  }
};

}  // namespace pctltest
