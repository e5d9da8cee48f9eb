// The toolbox's part of the clipboard: graphics copied from a display are
// offered in several formats and made only when another program asks
// (delayed rendering). Until the toolbox exists it never offers any, so
// there is nothing to render and no copy kept.
#pragma once

// Renders every delayed format (before the data's owner goes away).
void tbclp_render_all();
// Frees the copy of the data kept for delayed rendering.
void tbclp_free_render_copy();
