#include "lobby/Quit.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(Quit) {}

// Every lobby brings a Quit; one kept from an earlier visit is enough, so a
// later copy removes itself instead of piling up over the run.
void Quit::Awake() {
  for (Quit* other : engine().FindObjectsOfType<Quit>())
    if (other != this && !other->gameObject().isDestroying() && other->gameObject().survivesSceneLoad()) {
      engine().Destroy(&gameObject());
      return;
    }
  engine().DontDestroyOnLoad(gameObject());
}

void Quit::Do() { engine().application().Quit(); }
