// ITakeDamage: what weapons and explosions hit. Players' hit boxes, vehicles
// and exploding props implement it; the code that deals damage looks it up on
// the hit collider's object (or its root) with GetComponent<ITakeDamage>().
#pragma once

class ITakeDamage {
 public:
  virtual ~ITakeDamage() = default;
  // The amount is already multiplied by whatever the hit part multiplies it by.
  virtual void TakeDamage(float damage) = 0;
  virtual bool CanDamage() const = 0;
  // True for living bodies, which weapons treat as flesh (blood, not marks).
  virtual bool IsBoby() const = 0;
};
