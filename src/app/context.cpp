/*
 * Joins the identity constants with `files`, which the asset table only views, so they must
 * outlive the context.
 */
#include "app/context.h"

#include "app/identity.h"

namespace kz {

ShellContext build_context(std::span<const EmbeddedFile> files) {
    WindowConfig window;
    window.title = identity::kProductName;
    return ShellContext{identity::kProductName, identity::kVersion, identity::kIdentifier,
                        std::move(window), AssetTable(files)};
}

}  // namespace kz
