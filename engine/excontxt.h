// The Framework icon: a set of pages (list 2) with an optional entry pane
// (list 3) that runs before the first page and an exit pane (list 4) that
// runs when the learner leaves. The kernel sends the icon its executor
// messages; this module counts the pages entered, gives each page the
// framework's page transition and drops the perpetual responses of a page
// left.
//
// Framework settings: type byte 4 the page transition (its parameters in
// property 63).
//
// The pages as the run reads them: a framework's pages are its list 2 in
// order; its current page is the page it entered last (branch data), none
// from the framework's entry until its first page is entered. Both change
// only where trigger event 18 is fired.
#pragma once

#include <cstdint>

#include "engine/exkernel.h"

// The kernel's executor of Framework icons (messages 0, 1, 3, 5, 6, 11, 12,
// 13; the others answer 0).
int32_t excontxt_execute(IconExecMessage* message);

// The framework's pages (list 2).
int32_t excontxt_page_count(NodeId framework);
// The framework's current page; 0 when none.
NodeId excontxt_current_page(NodeId framework);
// The place (1 up) of the framework's current page among its pages; 0 when
// none.
int32_t excontxt_page_number(NodeId framework);
