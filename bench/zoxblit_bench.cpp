// A 640 x 480 frame drawn through a plug-in drawing context's Blit (mode 0)
// beside the device layer's copy of the same rectangle, timed in turns; the
// counter "ratio" is Blit time over copy time (at most 1.2 wanted).
#include <benchmark/benchmark.h>

#include <chrono>

#include "media/zoxabi.h"
#include "media/zoxhost.h"
#include "media/zoxsession.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"

namespace {

// Measures what a plug-in drawing context adds to a bitmap copy. A session with the host library
// registered supplies two contexts, each bound to a memory device context holding a 32-bit bitmap.
// Each iteration copies the first bitmap into the second through Blit, then again through
// pblt_bitblt, and the two durations are summed apart.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// Creates a drawing context through the session's callback and binds it to dc; the caller holds
// the reference and must Release it.
ZoxDrawContext* zoxblit_context(ZoxCallback* callback, GdiId dc) {
  void* out = nullptr;
  callback->ops->CreateInstance(callback, &kZoxClsidDrawContext, &kZoxIidDrawContext, &out);
  auto* context = static_cast<ZoxDrawContext*>(out);
  ZoxDrawDesc desc{};
  desc.kind = 2;
  desc.dc = dc;
  context->ops->SetContext(context, &desc);
  return context;
}

void BM_PluginBlitBesideCopy(benchmark::State& state) {
  pgdi_set_screen_depth(32);
  ZoxSession* session = nullptr;
  zoxlib_session_open(nullptr, nullptr, &kZoxClsidHostApp, &session);
  zoxlib_begin_registration(session);
  zoxlib_register_library(session, zoxhost_get_class_object, zoxhost_get_interface, zoxhost_get_class_form,
                          zoxhost_can_unload_now, zoxhost_get_class_info);
  zoxlib_end_registration(session);
  GdiId bitmaps[2] = {pbmp_create(kWidth, kHeight, 32), pbmp_create(kWidth, kHeight, 32)};
  GdiId dcs[2] = {pdc_create_memory(0), pdc_create_memory(0)};
  for (int i = 0; i < 2; ++i) pdc_select_bitmap(dcs[i], bitmaps[i]);
  PgdiBitmap* source = pgdi_bitmap(bitmaps[0]);
  // The multiplier gives neighbouring pixels unlike colours and the mask clears the top byte:
  // index 1 gives 0x9E3779B1, stored as 0x3779B1.
  for (size_t i = 0; i < source->pixels.size(); ++i) source->pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  ZoxCallback* callback = &session->callback->base;
  ZoxDrawContext* from = zoxblit_context(callback, dcs[0]);
  ZoxDrawContext* to = zoxblit_context(callback, dcs[1]);
  // The bottom edge comes before the right one, hence height before width.
  const ZoxRect rect{0, 0, kHeight, kWidth};
  using Clock = std::chrono::steady_clock;
  Clock::duration blit{}, copy{};
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    to->ops->Blit(to, &rect, from, &rect, 0, nullptr, 0);
    Clock::time_point t1 = Clock::now();
    pblt_bitblt(dcs[1], 0, 0, kWidth, kHeight, dcs[0], 0, 0, PBLT_SRCCOPY);
    Clock::time_point t2 = Clock::now();
    blit += t1 - t0;
    copy += t2 - t1;
  }
  // The iteration count cancels out in this ratio of sums; a copy time of zero gives 0 instead of
  // a division by zero.
  double ratio = copy.count() ? static_cast<double>(blit.count()) / static_cast<double>(copy.count()) : 0.0;
  state.counters["ratio"] = ratio;
  state.counters["blit_us"] = std::chrono::duration<double, std::micro>(blit).count() / state.iterations();
  state.counters["copy_us"] = std::chrono::duration<double, std::micro>(copy).count() / state.iterations();
  // The contexts go before the device contexts they are bound to, and before the session that
  // supplied them.
  from->ops->Release(from);
  to->ops->Release(to);
  for (int i = 0; i < 2; ++i) {
    pdc_delete(dcs[i]);
    pgdi_delete_object(bitmaps[i]);
  }
  zoxlib_session_close(&session);
}
BENCHMARK(BM_PluginBlitBesideCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
