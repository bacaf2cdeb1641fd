// Placeholder pictures, so every screen has something to show before any
// artist: generated checkerboards, noise, discs and icons (a coloured tile
// with a letter).
//
// Placeholder names work wherever a picture name does (a material's texture,
// an interface image's sprite) when the resource store has no picture of that
// name:
//   "checker"                              grey checkerboard, 8 × 8 cells
//   "checker:<RRGGBB>:<RRGGBB>:<cells>"    two colours, cells per side
//   "noise", "noise:<seed>"                grey value noise
//   "circle", "ring", "particle"           white disc, ring, soft dot (sticks, buttons, particles)
//   "icon:<LETTERS>:<RRGGBB>"              a rounded tile of that colour with white letters
// An interface image naming a picture that does not exist shows the icon of
// that name instead (see MakeIconFor), and a material's missing texture the
// grey checkerboard, each with one warning in the log.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/Math.h"
#include "platform/engine/Resources.h"

namespace platform::engine {
class Engine;
}

namespace platform::render {

engine::Picture MakeCheckerPicture(int size, int cells, core::Color a, core::Color b);
engine::Picture MakeNoisePicture(int size, uint32_t seed);
// A white disc of `size` pixels; `inner` > 0 leaves a hole of that fraction
// of the radius; `softness` is the fraction of the radius the edge fades over.
engine::Picture MakeDiscPicture(int size, float inner, float softness);
// A rounded tile of `tile` colour with up to three letters in white (black on
// light tiles), drawn with the engine's DejaVu font.
engine::Picture MakeIconPicture(engine::Engine& engine, std::string_view letters, core::Color tile, int size = 128);
// The icon of an item without a picture: the initial of its last path part
// ("Icons/Crate" -> "C") on a colour picked from the name, the same every run.
engine::Picture MakeIconFor(engine::Engine& engine, std::string_view name, int size = 128);

// The placeholder a name describes; false when it is not a placeholder name.
bool MakePlaceholderPicture(engine::Engine& engine, std::string_view name, engine::Picture& out);
// The picture of a name: the resource store's own, else the placeholder it
// names (made once and added to the store). Null when it is neither.
const engine::Picture* LoadOrMakePicture(engine::Engine& engine, std::string_view name);

}  // namespace platform::render
