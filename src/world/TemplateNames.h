// The template a spawn name stands for. Players, level files and remote calls
// name a spawnable template by its bare name ("Crate") or by its path under
// the assets folder ("Props/Crate").
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/Engine.h"

namespace world {

// The engine's resolved names. A name found once is answered from the cache
// after that; the template list is read once, when the first bare name is
// looked up, and again only for a name it does not hold (a template added
// since).
class TemplateNames : public platform::engine::EngineService {
 public:
  using EngineService::EngineService;

  // The name itself when it is a template's path, else the one template whose
  // path ends in "/<name>"; empty when there is none or more than one (logged).
  const std::string& Resolve(std::string_view name);

  static TemplateNames& Of(platform::engine::Engine& engine) { return engine.Service<TemplateNames>(); }

 private:
  const std::string* FindBySuffix(std::string_view name, bool& ambiguous) const;

  std::unordered_map<std::string, std::string> resolved_;
  std::vector<std::string> templates_;
  bool listed_ = false;
  std::string none_;
};

// TemplateNames::Of(engine).Resolve(name), as a copy.
std::string ResolveTemplateName(platform::engine::Engine& engine, std::string_view name);

}  // namespace world
