// Playing a movie in a viewer window; see movie.h.
#include "media/movie.h"

#include <algorithm>

#include "media/fm2.h"
#include "media/mvimport.h"
#include "platform/pwin.h"

bool movie_play_in_window(WindowId viewer, Fm2Player* player) {
  if (!player) return false;
  const int64_t width = player->movie.header.width;
  const int64_t height = player->movie.header.height;
  PRect client{};
  if (width <= 0 || height <= 0 || !pwin_get_client_rect(viewer, &client)) return false;
  const int64_t pane_w = std::max<int64_t>(int64_t{client.right} - client.left, 1);
  const int64_t pane_h = std::max<int64_t>(int64_t{client.bottom} - client.top, 1);
  int64_t w = width, h = height;
  if (w > pane_w || h > pane_h) {
    // The side that overflows more decides the scale (in 64 bits: sizes
    // come from the stored header).
    if (w * pane_h >= h * pane_w) {
      h = std::max<int64_t>(h * pane_w / w, 1);
      w = pane_w;
    } else {
      w = std::max<int64_t>(w * pane_h / h, 1);
      h = pane_h;
    }
  }
  const int64_t left = client.left + (pane_w - w) / 2;
  const int64_t top = client.top + (pane_h - h) / 2;
  const int32_t placement[4] = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + w),
                                static_cast<int32_t>(top + h)};
  return mvimport_set_content(viewer, player, placement);
}
