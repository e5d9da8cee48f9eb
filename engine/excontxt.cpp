// The Framework icon; see excontxt.h.
#include "engine/excontxt.h"

#include "core/nodeprop.h"
#include "engine/clk.h"
#include "engine/exanswer.h"
#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "engine/exdecis.h"
#include "engine/exerase.h"
#include "engine/exeval.h"
#include "engine/exexec.h"
#include "engine/exhylk.h"
#include "engine/exseq.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "model/node.h"

namespace {

// Trigger event of the framework's pages changing.
constexpr int32_t kExcontxtTrigPagesChanged = 18;
// Lists of a Framework icon.
constexpr int32_t kExcontxtPages = 2;
constexpr int32_t kExcontxtEntryPane = 3;
constexpr int32_t kExcontxtExitPane = 4;
// Erase level of displays erased when the framework is left.
constexpr int32_t kExcontxtEraseOnExit = 2;
// Walks over a list of pages stop after this many steps (damaged links).
constexpr int32_t kExcontxtMaxPages = 0xFFFF;

// The list check matters as much as the parent: icons in the entry and exit panes also have the
// framework as parent, but sit in lists 3 and 4, so they never pass as pages.
bool excontxt_is_page_of(NodeId framework, NodeId page) {
  return page && node_get_parent(page) == framework && node_get_list_of(framework, page) == kExcontxtPages;
}

// Serves both entry messages. Either one resets the count, the last page and the clock; only a
// first entry also runs what is attached to the icon.
void excontxt_enter(NodeId icon, bool first) {
  exbrdata_set_count(icon, 0);
  exbrdata_set_last(icon, 0);
  exdecis_clear_counts(icon);
  exbrdata_control_icon_time(icon, CLK_RESTART);
  if (first) exeval_run_attached(icon);
}

// The last page is not cleared here, so whoever handles the trigger can still ask which page was
// current.
void excontxt_leave(NodeId icon) {
  exbrdata_control_icon_time(icon, CLK_STOP);
  extrig_fire_now(kExcontxtTrigPagesChanged, icon);
  exanswer_leave_scope(icon);
}

// A branch to an icon in a pane is ignored, so only real pages are counted. The previous page has
// to be read and its scope left before the new page overwrites it as the last one.
void excontxt_page_entered(NodeId icon, NodeId page) {
  if (!excontxt_is_page_of(icon, page)) return;
  if (const NodeId previous = exbrdata_get_last(icon)) exanswer_leave_scope(previous);
  exbrdata_set_last(icon, page);
  // TimesMatched counts in the run state's 8 bits and wraps from 255 to 0.
  const uint32_t word = exdata_get_word(page);
  const uint32_t visits = ((word >> EXDATA_VISITS_SHIFT) + 1) & 0xFF;
  exdata_set_word(page, (word & ~EXDATA_VISITS_MASK) | (visits << EXDATA_VISITS_SHIFT));
  exbrdata_add_count(icon, 1);
  exwind_set_transition(static_cast<int32_t>(node_get_attr(icon, NODE_ATTR_PAGE_TRANSITION)), icon,
                        NODE_PROP_TRANSITION);
  exwind_set_page_transition(1);
  // Fired after the count and last page are stored, so a handler that asks for the current page
  // gets the new one.
  extrig_fire_now(kExcontxtTrigPagesChanged, icon);
}

// The first page becomes current as the framework's matched page. 0 when
// the framework has no page.
int32_t excontxt_enter_first_page(NodeId icon) {
  const NodeId page = node_get_list_head(icon, kExcontxtPages);
  if (!page) return 0;
  exkernel_branch_to(icon, page, 0);
  exhylk_page_entered(page, 0);
  return 1;
}

void excontxt_waiting_tick(NodeId icon) {
  // The entry pane goes first. When the kernel enters it, the first page waits until
  // excontxt_list_ended hears that the pane is over.
  if (exkernel_enter_entry_list(icon)) return;
  excontxt_enter_first_page(icon);
}

// Decides how the run continues after a child list runs out: a page list just goes on, a pane has
// its displays queued for erasing first, and a child of another list answers 0.
int32_t excontxt_list_ended(NodeId icon, NodeId child) {
  const int32_t list = node_get_list_of(icon, child);
  if (list == kExcontxtPages) return EXKERNEL_ANSWER_GO_ON;
  if (list != kExcontxtEntryPane && list != kExcontxtExitPane) return 0;
  const int32_t first = exseq_live_number(node_get_list_head(icon, list));
  // With a head number of 12 and a counter of 15 an erase entry is added from 12; with 0, or with
  // 15 and 15, there is nothing to add.
  if (first > 0 && first < exseq_counter()) exerase_add_entry(icon, first, kExcontxtEraseOnExit);
  if (list == kExcontxtExitPane) return EXKERNEL_ANSWER_REPLAY;
  // A navigation already heading for one of the pages wins over entering the first page.
  if (excontxt_is_page_of(icon, exkernel_nav_to())) return EXKERNEL_ANSWER_REPLAY;
  if (!node_get_list_head(icon, kExcontxtPages)) return EXKERNEL_ANSWER_STOP;
  excontxt_enter_first_page(icon);
  return EXKERNEL_ANSWER_GO_ON;
}

}  // namespace

int32_t excontxt_execute(IconExecMessage* message) {
  if (!message) return 0;
  const NodeId icon = message->icon;
  switch (message->type) {
    case EXKERNEL_MSG_ENTER:
    case EXKERNEL_MSG_REENTER: excontxt_enter(icon, message->type == EXKERNEL_MSG_ENTER); return 0;
    case EXKERNEL_MSG_LEAVE:
    case EXKERNEL_MSG_LEAVE_BY_JUMP: excontxt_leave(icon); return 0;
    case EXKERNEL_MSG_BRANCH: excontxt_page_entered(icon, message->value); return 0;
    case EXKERNEL_MSG_TICK: excontxt_waiting_tick(icon); return 0;
    case EXKERNEL_MSG_MAY_END: exwind_set_page_transition(0); return EXKERNEL_ANSWER_STOP;
    case EXKERNEL_MSG_LIST_ENDED: return excontxt_list_ended(icon, message->value);
    default: return 0;
  }
}

int32_t excontxt_page_count(NodeId framework) {
  int32_t count = 0;
  for (NodeId page = node_get_list_head(framework, kExcontxtPages); page && count < kExcontxtMaxPages;
       page = node_get_next(page)) {
    ++count;
  }
  return count;
}

NodeId excontxt_current_page(NodeId framework) {
  const NodeId page = exbrdata_get_last(framework);
  // The stored icon is checked again, so one that is no longer a page of this framework reads as
  // none.
  return excontxt_is_page_of(framework, page) ? page : 0;
}

int32_t excontxt_page_number(NodeId framework) {
  const NodeId last = excontxt_current_page(framework);
  if (!last) return 0;
  int32_t number = 0;
  for (NodeId page = node_get_list_head(framework, kExcontxtPages); page && number < kExcontxtMaxPages;
       page = node_get_next(page)) {
    ++number;
    if (page == last) return number;
  }
  return 0;
}
