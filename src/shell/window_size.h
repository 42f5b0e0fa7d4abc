// The size window `main` opens at. The web view zooms the page by the
// desktop's text scale, so the window's sizes, given in the page's own
// pixels, are scaled by it to stay the same for the page: a text scale of 2
// would otherwise open the window at half its minimum in the page's pixels.
// A window that cannot hold its scaled minimum on the screen opens
// maximised instead.
#pragma once

#include "app/context.h"

namespace kz {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct WindowSizing {
    PixelSize size;     // the default size
    PixelSize minimum;  // the smallest size dragging the edges can make
    bool maximised = false;
    bool operator==(const WindowSizing&) const = default;
};

// The desktop's text scale from its font resolution in dots per inch, of
// which 96 is the unscaled one; 1 for an unknown resolution (0 or less).
double text_scale_of_resolution(double dots_per_inch);

// The window's sizes for `text_scale` on a screen whose work area (the part
// not taken by panels, in the desktop's logical pixels) is `work_area`; an
// empty work area is one of unknown size, which limits nothing. A text scale
// below 1 keeps the sizes as given: small text needs no smaller window.
// `frame` is what the window's frame (title bar, borders) adds to its size:
// the whole window, frame included, is to fit in the work area.
WindowSizing window_sizing(const WindowConfig& window, double text_scale, PixelSize work_area, PixelSize frame = {});

}  // namespace kz
