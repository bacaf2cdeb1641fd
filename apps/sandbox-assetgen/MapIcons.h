// The lobby's map pictures: a plan of each map seen from above.
#pragma once

#include <filesystem>

namespace assetgen {

// Writes UI/Maps/<map>.png under `root` for every map of the lobby.
void WriteMapIcons(const std::filesystem::path& root);

}  // namespace assetgen
