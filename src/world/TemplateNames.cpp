/*
 * Turns a spawn name into a template path, trying the cheapest source first: the cache, the exact
 * path, the list already read, then a fresh list. Successes are cached; failures are not, so a
 * template added later can still be found.
 */
#include "world/TemplateNames.h"

#include "platform/engine/Resources.h"

namespace world {

using platform::engine::AssetKind;

const std::string* TemplateNames::FindBySuffix(std::string_view name, bool& ambiguous) const {
  const std::string* found = nullptr;
  std::string suffix = "/" + std::string(name);
  for (const std::string& path : templates_) {
    // For "Crate" the suffix is "/Crate": "Props/Crate" matches, "Props/BigCrate" does not, thanks
    // to the slash.
    if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    if (found) {
      engine().log().Error("template name \"{}\" is ambiguous: \"{}\" and \"{}\"", name, *found, path);
      ambiguous = true;
      return nullptr;
    }
    found = &path;
  }
  return found;
}

const std::string& TemplateNames::Resolve(std::string_view name) {
  if (name.empty()) return none_;
  std::string key(name);
  if (auto it = resolved_.find(key); it != resolved_.end()) return it->second;
  auto& resources = engine().resources();
  if (resources.Exists(AssetKind::Template, name)) return resolved_.emplace(key, key).first->second;
  bool ambiguous = false;
  const std::string* found = nullptr;
  if (listed_) found = FindBySuffix(name, ambiguous);
  // An ambiguous name skips the fresh listing. The list is replaced only while found is null,
  // since found points into it.
  if (!found && !ambiguous) {
    templates_ = resources.ListTemplates("");
    listed_ = true;
    found = FindBySuffix(name, ambiguous);
  }
  if (!found) return none_;
  return resolved_.emplace(key, *found).first->second;
}

std::string ResolveTemplateName(platform::engine::Engine& engine, std::string_view name) {
  return TemplateNames::Of(engine).Resolve(name);
}

}  // namespace world
