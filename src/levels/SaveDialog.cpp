/*
 * Finds the scene's save dialog or instantiates it from the template, and lets its close button
 * hide the window.
 */
#include "levels/SaveDialog.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(SaveDialog) {
  t.Field("mainPanel", &SaveDialog::mainPanel);
  t.Field("root", &SaveDialog::root);
  t.Field("closeButton", &SaveDialog::closeButton);
}

SaveDialog* SaveDialog::InGame(platform::engine::Engine& engine) {
  if (auto* found = engine.FindObjectOfType<SaveDialog>()) return found;
  platform::engine::GameObject* made =
      engine.Instantiate(kTemplate, platform::core::Vector3::zero(), platform::core::Quaternion::identity());
  if (!made) return nullptr;
  made->SetName("SaveDialog");
  // A template without this component gives null here too, so callers must check the result.
  return made->GetComponent<SaveDialog>();
}

void SaveDialog::Awake() {
  if (closeButton) closeButton->onClick.Add([this] { Close(); });
}

// Only deactivates the window; no object is destroyed.
void SaveDialog::Close() {
  if (mainPanel) mainPanel->SetActive(false);
}
