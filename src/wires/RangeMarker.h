// The range marker of the prop spawner and remover: a bar from the device to
// the end of its range, along the marker's local z.
#pragma once

namespace platform::engine {
class GameObject;
}

namespace wires {

// Hides the marker, or shows it `distance` long, centred half way.
void ShowRangeBar(platform::engine::GameObject* marker, bool value, float distance);

}  // namespace wires
