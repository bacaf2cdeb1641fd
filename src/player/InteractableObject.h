// InteractableObject: a thing the player's "Interact" button acts on (a wire
// button, a car's door, a chair). The player's interaction ray finds it on the
// transform it hits with GetComponent<InteractableObject>() and calls it.
#pragma once

class InteractableObject {
 public:
  virtual ~InteractableObject() = default;
  // The view's centre came onto the object; stays on it (every frame); left it.
  virtual void OnRaycastStart() = 0;
  virtual void OnRaycastUpdate() = 0;
  virtual void OnRaycastEnd() = 0;
  // "Interact" went down / up while aiming at the object.
  virtual void OnInteractStart() = 0;
  virtual void OnInteractEnd() = 0;
};
