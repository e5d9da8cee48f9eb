// The page search over the find engine; see fndpage.h.
#include "piece/fndpage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "piece/fndchg.h"

namespace {

// Wraps one run of the find engine in a heap record that callers hold as an untyped pointer. A
// successful begin fills the request and starts the engine; each next call resumes from the state
// left by the one before, and end releases both. Progress only reads that state, while fetching a
// text needs no running search, just an icon and member number such as a match reports.
struct FndpageSearch {
  FindSettings request{};
  FindState state{};
};

}  // namespace

void* fndpage_begin(const PageSearchSettings* settings) {
  if (!settings || !settings->text) return nullptr;
  auto* search = new (std::nothrow) FndpageSearch;
  if (!search) return nullptr;
  FindSettings& r = search->request;
  const size_t n = strnlen(settings->text, FNDCHG_FIND_BYTES - 1);
  // At most 409 bytes are copied, so a 500-byte text is cut; the zeroed request supplies the
  // terminator.
  std::memcpy(r.find_text, settings->text, n);
  r.scope = FNDCHG_SCOPE_GIVEN;
  r.start_icon = static_cast<int32_t>(settings->scope);
  r.end_icon = static_cast<int32_t>(settings->scope);
  r.search_display_text = settings->words != 0;
  r.search_keywords = settings->keywords != 0;
  r.whole_word = settings->match_pattern ? 0 : 1;
  r.scan_display_text = settings->read_text != 0;
  // Reading the text itself reports every place of every term that made
  // the query true, each with its text and characters.
  r.collect_terms = settings->read_text != 0;
  r.background = settings->background != 0;
  r.boolean_query = settings->boolean_query != 0;
  r.use_icon_tree = 1;
  r.honour_exclusion = 1;
  if (!fndchg_begin_search(&search->state, &r)) {
    delete search;
    return nullptr;
  }
  return search;
}

int32_t fndpage_next(void* search, PageSearchMatch* match) {
  auto* s = static_cast<FndpageSearch*>(search);
  if (!s) return PAGE_SEARCH_DONE;
  if (fndchg_find_next(&s->state, &s->request)) {
    // A null match still moves the search forward; only the details are dropped.
    if (match) {
      match->icon = s->state.match_icon;
      match->member = s->state.objects_passed;
      match->first = s->state.match_start;
      match->last = s->state.match_end;
      match->kind = s->state.match_kind;
    }
    return PAGE_SEARCH_MATCH;
  }
  // False from the engine need not mean the end: after a used-up slice the search stays resumable,
  // so the slice state is checked before reporting done.
  if (s->state.slice_state == FNDCHG_SLICE_USED) return PAGE_SEARCH_SLICE_USED;
  if (s->state.slice_state == FNDCHG_SLICE_ABORTED) return PAGE_SEARCH_CANCELLED;
  return PAGE_SEARCH_DONE;
}

void fndpage_progress(void* search, int32_t* searched, int32_t* total) {
  const auto* s = static_cast<const FndpageSearch*>(search);
  if (searched) *searched = s ? s->state.icons_visited : 0;
  if (total) *total = s ? s->state.icons_in_scope : 0;
}

void fndpage_end(void* search) {
  auto* s = static_cast<FndpageSearch*>(search);
  if (!s) return;
  // Must precede the delete, since the engine still works on both records here.
  fndchg_end_search(&s->state, &s->request);
  delete s;
}

int32_t fndpage_text(uint32_t icon, int32_t member, char* buffer, int32_t size) {
  if (!buffer || size < 1) return -1;
  buffer[0] = '\0';
  std::string text;
  if (!fndchg_display_text(icon, member, &text)) return -1;
  // Size 10 with a 25-byte text stores 9 bytes plus the terminator and returns 9; an empty text
  // returns 0, a missing one -1.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

void fndpage_install() {
  // Static, so the pointer handed over stays valid after this returns.
  static constexpr ExhylkPageSearch kFndpageSearch = {fndpage_begin, fndpage_next, fndpage_progress, fndpage_end,
                                                      fndpage_text};
  exhylk_set_page_search(&kFndpageSearch);
}
