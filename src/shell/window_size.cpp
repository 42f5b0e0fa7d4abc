#include "shell/window_size.h"

#include <algorithm>
#include <cmath>

namespace kz {
namespace {

constexpr double kUnscaledResolution = 96.0;

// Whole pixels no smaller than `length` × `scale`: a scaled minimum never
// rounds below the page's own minimum. The tolerance keeps a product such as
// 760 × 1.15 from rounding up on its last binary digit.
int scaled(int length, double scale) {
    return static_cast<int>(std::ceil(length * scale - 1e-6));
}

PixelSize scaled(int width, int height, double scale) {
    return {scaled(width, scale), scaled(height, scale)};
}

bool fits(PixelSize size, PixelSize area) {
    return size.width <= area.width && size.height <= area.height;
}

PixelSize at_most(PixelSize size, PixelSize area) {
    return {std::min(size.width, area.width), std::min(size.height, area.height)};
}

}  // namespace

double text_scale_of_resolution(double dots_per_inch) {
    if (!std::isfinite(dots_per_inch) || dots_per_inch <= 0) return 1.0;
    return dots_per_inch / kUnscaledResolution;
}

WindowSizing window_sizing(const WindowConfig& window, double text_scale, PixelSize work_area, PixelSize frame) {
    if (work_area.width > 0 && work_area.height > 0) {
        work_area = {std::max(work_area.width - std::max(frame.width, 0), 1),
                     std::max(work_area.height - std::max(frame.height, 0), 1)};
    }
    const double scale = std::isfinite(text_scale) ? std::max(text_scale, 1.0) : 1.0;
    const PixelSize size = scaled(window.width, window.height, scale);
    const PixelSize minimum = scaled(window.min_width, window.min_height, scale);
    if (work_area.width <= 0 || work_area.height <= 0) return {size, minimum, false};
    if (!fits(minimum, work_area)) return {work_area, at_most(minimum, work_area), true};
    return {at_most(size, work_area), minimum, false};
}

}  // namespace kz
