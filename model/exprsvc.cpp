// The defaults of the service, and the one in place.
#include "model/exprsvc.h"

namespace {

int32_t exprsvc_pool_full(MemHandle) { return 0; }
MemHandle exprsvc_no_text(NodeId, MemHandle) { return 0; }
void exprsvc_no_pool_free(int32_t) {}
int32_t exprsvc_no_ids_in_bytes(uint8_t*, size_t, ModelIdCallback, void*, int32_t*) { return 1; }
int32_t exprsvc_no_ids(MemHandle, ModelIdCallback, void*) { return 1; }
MemHandle exprsvc_no_pooled(int32_t) { return 0; }
ErrorCode exprsvc_no_compile(NodeId, const char*, MemHandle* block, int32_t* block_size, int32_t, char, char, int32_t*,
                     int32_t*) {
  if (block) *block = 0;
  if (block_size) *block_size = 0;
  return ERR_INVALID_ARGUMENT;
}

constexpr ExpressionService kExprsvcDefaults = {
    .ev_scana_block_to_text = exprsvc_no_text,
    .ev_scan_compile = exprsvc_no_compile,
    .eval_walk_ids = exprsvc_no_ids,
    .eval_relocate_bytes = exprsvc_no_ids_in_bytes,
    .embed_pool_get = exprsvc_no_pooled,
    .embed_pool_add = exprsvc_pool_full,
    .embed_pool_free = exprsvc_no_pool_free,
};
ExpressionService g_exprsvc = kExprsvcDefaults;

}  // namespace

void exprsvc_install(const ExpressionService& s) {
  g_exprsvc.ev_scana_block_to_text = s.ev_scana_block_to_text ? s.ev_scana_block_to_text : kExprsvcDefaults.ev_scana_block_to_text;
  g_exprsvc.ev_scan_compile = s.ev_scan_compile ? s.ev_scan_compile : kExprsvcDefaults.ev_scan_compile;
  g_exprsvc.eval_walk_ids = s.eval_walk_ids ? s.eval_walk_ids : kExprsvcDefaults.eval_walk_ids;
  g_exprsvc.eval_relocate_bytes = s.eval_relocate_bytes ? s.eval_relocate_bytes : kExprsvcDefaults.eval_relocate_bytes;
  g_exprsvc.embed_pool_get = s.embed_pool_get ? s.embed_pool_get : kExprsvcDefaults.embed_pool_get;
  g_exprsvc.embed_pool_add = s.embed_pool_add ? s.embed_pool_add : kExprsvcDefaults.embed_pool_add;
  g_exprsvc.embed_pool_free = s.embed_pool_free ? s.embed_pool_free : kExprsvcDefaults.embed_pool_free;
}

void exprsvc_reset() { g_exprsvc = kExprsvcDefaults; }

const ExpressionService& exprsvc() { return g_exprsvc; }
