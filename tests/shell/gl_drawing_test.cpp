/*
 * Checks the choice to draw without GL in its two steps: looking for a render node in a device
 * folder, and then weighing that answer against the environment. A temporary folder and a map
 * stand in for the machine's devices and variables.
 */
#include "shell/gl_drawing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "temp_folder.h"

namespace kz {
namespace {

// The returned lookup owns its map, so it may outlive the argument. A name that isn't in the map
// gives nullopt, which keeps "not set" apart from any value.
EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(GlDrawing, FindsARenderNodeAmongTheDeviceFolder) {
    testing::TempFolder dri;
    EXPECT_FALSE(has_gpu_render_node(dri / "missing")) << "no device folder at all";
    dri.write("card0", "");
    EXPECT_FALSE(has_gpu_render_node(dri.path())) << "a display card alone draws nothing for GL";
    dri.write("renderD128", "");
    EXPECT_TRUE(has_gpu_render_node(dri.path()));
}

TEST(GlDrawing, DrawsWithoutGlOnlyWithoutARenderNodeAndWhereTheUserLeftItOpen) {
    const struct {
        bool render_node;
        std::map<std::string, std::string> env;
        bool without_gl;
    } cases[] = {
        {false, {}, true},
        {true, {}, false},
        {false, {{kNoGlVariable, "0"}}, false},  // the user keeps GL
        {false, {{kNoGlVariable, "1"}}, false},  // already off: nothing to set
        {true, {{kNoGlVariable, "1"}}, false},
    };
    for (const auto& c : cases) {
        // Only the first row gives true. Once the variable is set, its value makes no difference:
        // "0" and "1" both give false.
        EXPECT_EQ(draw_without_gl(env_of(c.env), c.render_node), c.without_gl)
            << "render node " << c.render_node << ", variables " << c.env.size();
    }
}

}  // namespace
}  // namespace kz
