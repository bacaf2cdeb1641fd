// Small helpers many parts of the game share: delayed calls, the look input,
// named colours, layers, display names, the storage folder, the typed lookup
// in data dictionaries, and the room-state rules (private mode, room creator,
// ownership takeover).
//
// Contents: timing | input | colours, layers and names | storage | data lookup | room state
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/Math.h"
#include "platform/core/Variant.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Routine.h"

class GameExtensions {
 public:
  // --- timing ----------------------------------------------------------------
  // Waits `time` seconds of game time, then calls `action` (when given). Start
  // it on one of the caller's components: component.StartRoutine(Timer(...)).
  static platform::engine::Routine Timer(float time, std::function<void()> action = {});

  // --- input -----------------------------------------------------------------
  // The look input of this frame: the on-screen axes "Touch X"/"Touch Y" on
  // phones and in touch mode, the mouse axes "Mouse X"/"Mouse Y" elsewhere.
  static platform::core::Vector2 MouseAxis(platform::engine::Engine& engine);

  // --- colours, layers and names -------------------------------------------------
  // The colour of a name ("Red", "Blue", ...; exact case); black for any other text.
  static platform::core::Color32 GetColor(std::string_view name);
  // Puts the object and all its descendants on `layer`.
  static void SetLayerRecursively(platform::engine::GameObject& object, int layer);
  // A display name without its order prefix: "[3]Lamp" and "[12]Lamp" give "Lamp".
  static std::string GetFixNameByOrder(std::string_view value);

  // --- storage ----------------------------------------------------------------
  // The game's storage folder: the persistent data folder itself on Android,
  // "<persistent data folder>/Zorbix/" elsewhere.
  static std::string AplicationStorageDirectory(platform::engine::Engine& engine);

  // --- data lookup --------------------------------------------------------------
  // The entry `name` of `data` when it holds exactly a T (no numeric
  // conversion: an integer asked for as a float gives 0.0), T's default when it
  // holds anything else; without the entry, `defaultValue` when it is a T, else
  // T's default. Never throws for a wrong type.
  template <class T>
  static T TryGetValue(const platform::core::VariantDict* data, std::string_view name,
                       const platform::core::Variant& defaultValue = {}) {
    if (data) {
      if (const platform::core::Variant* entry = data->Find(name)) {
        if (const T* value = entry->TryGet<T>()) return *value;
        return T{};
      }
    }
    if (const T* value = defaultValue.TryGet<T>()) return *value;
    return T{};
  }
  template <class T>
  static T TryGetValue(const platform::core::VariantDict& data, std::string_view name,
                       const platform::core::Variant& defaultValue = {}) {
    return TryGetValue<T>(&data, name, defaultValue);
  }

  // --- room state ------------------------------------------------------------------
  // True offline, or when the room's "GameMode" is exactly "Private". In a
  // private room each client spawns and alone handles its own props.
  static bool IsPrivateMode(platform::engine::Engine& engine);
  // True when a player of the room (the local one included) is marked "IsCreator".
  static bool CreatorOnServer(platform::engine::Engine& engine);
  // Takes ownership of the object's network view, waiting up to about one
  // second of frames for the service to grant it, then calls OnSuccessful or
  // OnNotSuccessful. An object already owned succeeds at once, without a
  // request; one without a network view fails at once. Start it on one of the
  // caller's components.
  static platform::engine::Routine ChangeOwner(platform::engine::GameObject& object,
                                               std::function<void()> OnSuccessful,
                                               std::function<void()> OnNotSuccessful);

  // How long ChangeOwner waits for a granted request, in seconds of game time.
  static constexpr float kOwnershipWait = 1.f;
};
