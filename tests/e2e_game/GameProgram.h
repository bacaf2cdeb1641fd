// Running the real game program from a test, with no display, and reading
// what it wrote: its output and its screenshots.
#pragma once

#include <stb_image.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace e2egame {

namespace fs = std::filesystem;

// A screenshot read back (RGBA, rows from the top).
struct Picture {
  int width = 0, height = 0;
  unsigned char* pixels = nullptr;
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() { stbi_image_free(pixels); }
  bool Load(const fs::path& file) {
    int channels = 0;
    pixels = stbi_load(file.c_str(), &width, &height, &channels, 4);
    return pixels != nullptr;
  }
  const unsigned char* At(int x, int y) const { return pixels + (static_cast<size_t>(y) * width + x) * 4; }
};

// Runs the game and returns its exit code; the output goes to `logFile`.
inline int RunGame(const std::string& arguments, const fs::path& logFile) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY \"" SANDBOX_GAME_PROGRAM "\" --assets \"" SANDBOX_ASSETS_DIR
                        "\" " + arguments + " > \"" + logFile.string() + "\" 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadAll(const fs::path& file) {
  std::string text;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace e2egame
