// PickUpProp: a prop a player collects by walking into its trigger
// (ammunition). The client whose player touched it tells every client
// ("PickUp"); each client hides it and plays the sound, and the owner removes
// it 2 s later. The owner gives the ammunition once, to the player of the first
// "PickUp" it receives ("GiveAmmo" to that player's client), so two players
// touching it at the same moment do not both collect.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Object.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Audio.h"
#include "world/Prop.h"

class PickUpProp : public Prop {
 public:
  int32_t ammoCount = 10;
  platform::engine::Ref<platform::engine::GameObject> visualObject;
  std::string pickUpSound;  // audio clip name
  platform::engine::Ref<platform::physics::Collider> trigerColiider;
  platform::engine::Ref<platform::scene::AudioSource> audioSource;
  bool pickUpProcces = false;
  bool destroyProcces = false;
  // Pick-ups this client handled ("PickUp" calls received, or direct offline).
  int pickUps = 0;
  // Clips this client's player got from this box.
  int ammoGiven = 0;

  void PickUp();

  void Awake() override;
  void OnTriggerEnter(platform::physics::Collider& other) override;

  static constexpr float kRemoveTime = 2;

 private:
  void PickUpRpc(const platform::net::MessageInfo& info);
  void GiveAmmoRpc(const platform::net::MessageInfo& info);
  void GiveLocalAmmo();
  bool granted_ = false;  // owner: the ammunition went to someone
};
