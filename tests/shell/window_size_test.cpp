/*
 * Exercises the two calculations behind the window's size, with no window or screen involved.
 * text_scale_of_resolution turns a font resolution into a scale, and window_sizing applies such a
 * scale to the sizes in a default WindowConfig and fits the result into the work area, less the
 * frame where one is given. The tests walk tables of cases and print the failing case's resolution
 * or description.
 */
#include "shell/window_size.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(WindowSize, TheTextScaleIsTheFontResolutionOver96) {
    const struct {
        double dots_per_inch;
        double scale;
    } cases[] = {
        {96, 1.0},
        {144, 1.5},
        {192, 2.0},
        {110.4, 1.15},
        {-1, 1.0},  // GTK's unknown resolution
        {0, 1.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(text_scale_of_resolution(c.dots_per_inch), c.scale) << c.dots_per_inch;
}

// The window's own sizes: 1100 × 760, at least 760 × 520.
TEST(WindowSize, ScalesWithTheTextAsFarAsTheScreenAllows) {
    const WindowConfig window;
    const struct {
        const char* what;
        double scale;
        PixelSize work_area;
        // In order: the opening size, the minimum size, and whether to maximise. Products round
        // up, so 760 × 1.33 = 1010.8 gives 1011. But 760 × 1.1 comes out a hair above 836 in
        // binary and must stay 836, not become 837.
        WindowSizing sizing;
    } cases[] = {
        {"unscaled", 1.0, {1920, 1040}, {{1100, 760}, {760, 520}, false}},
        {"twice on a large screen", 2.0, {2560, 1600}, {{2200, 1520}, {1520, 1040}, false}},
        {"one and a half", 1.5, {2560, 1400}, {{1650, 1140}, {1140, 780}, false}},
        {"a fraction of a pixel rounds up", 1.33, {2560, 1400}, {{1463, 1011}, {1011, 692}, false}},
        {"a whole product's last binary digit does not round up", 1.1, {2560, 1400},
         {{1210, 836}, {836, 572}, false}},
        {"the default size is cut to the work area", 1.5, {1400, 1000}, {{1400, 1000}, {1140, 780}, false}},
        {"unscaled on a short laptop screen", 1.0, {1366, 740}, {{1100, 740}, {760, 520}, false}},
        {"the minimum does not fit: maximised", 2.0, {1400, 1000}, {{1400, 1000}, {1400, 1000}, true}},
        {"too narrow only", 2.0, {1500, 1600}, {{1500, 1600}, {1500, 1040}, true}},
        {"a screen smaller than the unscaled minimum", 1.0, {700, 500}, {{700, 500}, {700, 500}, true}},
        {"small text keeps the sizes", 0.8, {1920, 1040}, {{1100, 760}, {760, 520}, false}},
        {"an unknown work area limits nothing", 2.0, {0, 0}, {{2200, 1520}, {1520, 1040}, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(window_sizing(window, c.scale, c.work_area), c.sizing) << c.what;
}

// The frame (a title bar of 49 px at twice the text) is part of what must fit.
TEST(WindowSize, TheFrameFitsInTheWorkAreaToo) {
    const WindowConfig window;
    const struct {
        const char* what;
        double scale;
        PixelSize work_area;
        // Taken off the work area before the comparison: 1080 - 49 leaves 1031, less than the
        // scaled minimum of 1040, so the window is maximised. With 1080 - 39 = 1041 the minimum of
        // 780 fits, and the opening height alone is cut from 1140.
        PixelSize frame;
        WindowSizing sizing;
    } cases[] = {
        {"twice on 1920 x 1080: the minimum and the bar do not fit", 2.0, {1920, 1080}, {0, 49},
         {{1920, 1031}, {1520, 1031}, true}},
        {"one and a half on 1920 x 1080", 1.5, {1920, 1080}, {2, 39}, {{1650, 1041}, {1140, 780}, false}},
        {"a frame that leaves room changes nothing", 1.0, {1920, 1040}, {0, 37}, {{1100, 760}, {760, 520}, false}},
        {"an unknown work area limits nothing", 2.0, {0, 0}, {0, 49}, {{2200, 1520}, {1520, 1040}, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(window_sizing(window, c.scale, c.work_area, c.frame), c.sizing) << c.what;
}

}  // namespace
}  // namespace kz
