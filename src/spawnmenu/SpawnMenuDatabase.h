// The spawn catalogue: the main categories of the spawn menu, each with an
// icon and either sub-categories of spawnable templates or the tools of the
// tool gun with their settings. The menu reads the stored asset
// "SpawnMenuDatabase" as it is.
//
// The stored lists are made by UpdateDatabase, the authoring step (the program
// sandbox-catalogue runs it), from the folder tree "SpawnMenuRuntime" of the
// assets folder:
//
//   SpawnMenuRuntime/
//     [1]Props/                    a main category (order prefix, removed for display)
//       Icon.png                   its icon
//       [1]Blocks/                 a sub-category
//         Resources/Crate.template.json    its templates (loadable by bare name)
//         Resources/Crate.png              the entry's picture, named like the template
//     [3]Tools/                    a name containing "Tools": a tool category
//       [01]Remove.asset.json      a SubToolCategory per tool (anywhere below)
//
// A name containing "Tools" makes a tool category, else one containing
// "Weapons" a weapons category, else a props category (case-sensitive, Tools
// first). Folders are taken in ordinal order of their names, tools in natural
// order (NaturalSort).
//
// Contents: CategoryType | SubToolCategory | SubSpawnCategory | MainCategory | SpawnMenuDatabase
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "tools/ToolVariable.h"

enum class CategoryType : int32_t { Props, Npc, Weapons, Tools, UseItems };

// One tool of a tool category; its asset name carries the order prefix ("[04]Timer").
class SubToolCategory : public platform::engine::DataAsset {
 public:
  ~SubToolCategory() override;
  std::vector<ToolVariable> toolVariables;
  // The asset's own name (the last part of its path) without the order prefix.
  std::string Name() const;
};

struct SubSpawnCategory {
  std::string name;
  std::vector<platform::engine::AssetRef<platform::engine::GameObject>> objects;
};

struct MainCategory {
  std::string name;
  CategoryType type = CategoryType::Props;
  std::string icon;  // picture name; empty when the folder has no "Icon"
  std::vector<SubSpawnCategory> subSpawnCategories;
  std::vector<platform::engine::AssetRef<SubToolCategory>> subToolCategories;
};

class SpawnMenuDatabase : public platform::engine::DataAsset {
 public:
  ~SpawnMenuDatabase() override;
  std::vector<MainCategory> categories;

  // The authoring step: rebuilds `categories` from "SpawnMenuRuntime" under
  // `assetsDir`. Fails (and changes nothing) when the tree cannot be read.
  platform::core::Result<void> UpdateDatabase(const std::filesystem::path& assetsDir);
  // The stored asset's file text.
  std::string ToJson() const;

  // The texts in natural order: runs of digits compare by their value, runs
  // of other characters by character ("Tool 2" before "Tool 10"). Stable.
  static std::vector<std::string> NaturalSort(const std::vector<std::string>& list);
  // The category type of a category folder's name.
  static CategoryType TypeOfFolder(std::string_view folderName);
};
