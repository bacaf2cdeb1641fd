/*
 * Registers a beam colour's name and value as reflected fields.
 */
#include "tools/PhysicGunColor.h"

#include "platform/engine/Reflect.h"

SANDBOX_RECORD(PhysicGunColor) {
  t.Field("name", &PhysicGunColor::name);
  t.Field("color", &PhysicGunColor::color);
}
