# Libraries from Debian. Modules link the imported targets below; nothing else
# looks libraries up.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
if(SANDBOX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
# The programs' one command-line and config layer (platform/core/CommandLine) reads with it.
find_package(CLI11 CONFIG REQUIRED)
# stb's implementations are compiled into Debian's libstb; every module that
# decodes or writes pictures links this one target.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET GLOBAL stb)
