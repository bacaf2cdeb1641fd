// Where a program finds what was installed with it. Programs are laid out as
//
//   <prefix>/bin/<program>
//   <prefix>/share/sandbox/      the assets
//
// (the build tree has the same shape: build/apps/<program>/<program> and
// build/apps/share/sandbox, a link to the source tree's assets), so a program
// finds its assets from its own file and no path is compiled in.
#pragma once

#include <filesystem>

namespace platform::core {

// The folder of the running program's file (links resolved); empty when the
// system does not say.
std::filesystem::path ProgramDir();

// The shipped assets: <program folder>/../share/sandbox. Empty when the
// program's folder is unknown; the folder may not exist (a program copied
// away from its prefix), which the caller reports when it reads from it.
std::filesystem::path ProgramDataDir();

}  // namespace platform::core
