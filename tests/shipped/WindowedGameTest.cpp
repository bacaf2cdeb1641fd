// The game in a real window, on a virtual X server (Xvfb) with the software
// renderer: it opens an SDL window rather than drawing offscreen and runs its
// frames paced by --max-fps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A virtual X server on a display it picks itself; `display` is empty when
// Xvfb is not installed or does not start.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[32] = {};
    ssize_t n = pid_ > 0 ? ::read(fds[0], buffer, sizeof buffer - 1) : -1;
    ::close(fds[0]);
    if (n > 0) {
      std::string number(buffer, static_cast<size_t>(n));
      while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
      if (!number.empty()) display = ":" + number;
    }
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string display;

 private:
  pid_t pid_ = -1;
};

TEST(WindowedGame, OpensAWindowOnAVirtualDisplayAndRunsItsFrames) {
  VirtualDisplay x;
  if (x.display.empty()) GTEST_SKIP() << "no Xvfb (scripts/packages-test.txt installs it)";
  fs::path data = fs::temp_directory_path() / ("sandbox-windowed-" + std::to_string(::getpid()));
  std::string command = "env -u WAYLAND_DISPLAY DISPLAY=" + x.display + " SDL_AUDIODRIVER=dummy \"" SANDBOX_GAME_PROGRAM
                        "\" --frames 40 --max-fps 30 --data \"" + data.string() + "\" 2>&1";
  std::string output;
  int code = -1;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = ::pclose(pipe);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::remove_all(data);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("engine started with a window"), std::string::npos) << output;
  EXPECT_NE(output.find("(window) at"), std::string::npos) << output;
  EXPECT_EQ(output.find("drawing offscreen instead"), std::string::npos) << output;
  EXPECT_NE(output.find("quitting cleanly"), std::string::npos) << output;
}

}  // namespace
