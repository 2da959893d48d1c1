// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-process figures of the player under an Xvfb of its own (started with -displayfd, so
// no fixed display number), each program in a fresh settings folder:
//
//   player_timing first-picture RUNS PEER PLAYER FILE
//     Runs PEER and "PLAYER FILE" in turn, RUNS times each, and measures the time from the
//     exec to the moment the screen first shows a 640 x 400 picture of 0xF000F0 (read back
//     from the X server, so the programs need no hook). Prints every pair, the medians and
//     the median ratio player / peer.
//   player_timing cpu SECONDS MULTITASK PLAYER FILE
//     Plays FILE with the Multitask option set to MULTITASK (0: full screen), lets it start
//     for 1.5 s, then prints the CPU time of all its threads over SECONDS as a percentage
//     of one core.
//
// The programs get SDL_AUDIODRIVER=dummy, an audio device that really opens (and, like real
// ones, takes its time to close), and QT_QPA_PLATFORM=xcb; the rest of the caller's
// environment passes through.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dirent.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
constexpr unsigned long kPictureRgb = 0xF000F0;
constexpr long kPicturePixels = 640L * 400L * 98 / 100;  // nearly all of the picture

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "player_timing: %s\n", why.c_str());
  std::exit(1);
}

class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) Fail("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const std::string screen =
          std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) Fail("Xvfb did not start");
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) Fail("cannot open " + name_);
    if (!XShmQueryExtension(display_)) Fail("the X server has no MIT-SHM");
    const int screen = DefaultScreen(display_);
    image_ =
        XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                        ZPixmap, nullptr, &shm_, kScreenWidth, kScreenHeight);
    shm_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    XShmAttach(display_, &shm_);
    XSync(display_, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);
  }
  ~Xvfb() {
    XShmDetach(display_, &shm_);
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
    XCloseDisplay(display_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  const std::string& name() const { return name_; }

  // Pixels of the picture's colour on the screen now.
  long PicturePixels() {
    XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes);
    long count = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(
          image_->data + static_cast<long>(y) * image_->bytes_per_line);
      for (int x = 0; x < kScreenWidth; ++x) count += (row[x] & 0xFFFFFF) == kPictureRgb;
    }
    return count;
  }

 private:
  pid_t pid_ = 0;
  std::string name_;
  Display* display_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
};

struct Child {
  pid_t pid = 0;
  Clock::time_point started;
  std::filesystem::path config;
};

Child Start(const Xvfb& x, const std::vector<std::string>& command, int multitask) {
  Child child;
  std::string pattern = (std::filesystem::temp_directory_path() / "player-timing-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
  child.config = pattern;
  if (multitask >= 0) {
    std::filesystem::create_directories(child.config / "WinVELM");
    std::ofstream(child.config / "WinVELM" / "VELM32.INI")
        << "[OPTIONS]\nREDUCE=0\nMULTITASK=" << multitask << "\n";
  }
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  child.started = Clock::now();
  child.pid = fork();
  if (child.pid == 0) {
    setenv("DISPLAY", x.name().c_str(), 1);
    setenv("XDG_CONFIG_HOME", child.config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", child.config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

void Stop(Child& child) {
  kill(child.pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
      child.pid = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (child.pid != 0) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
  }
  std::filesystem::remove_all(child.config);
}

// Milliseconds from exec to the picture on the screen.
double TimeToPicture(Xvfb& x, const std::vector<std::string>& command) {
  while (x.PicturePixels() >= kPicturePixels) {  // the last run's window is still going away
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Child child = Start(x, command, 1);
  const auto limit = child.started + std::chrono::seconds(20);
  double ms = -1;
  while (Clock::now() < limit) {
    if (x.PicturePixels() >= kPicturePixels) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - child.started).count();
      break;
    }
    if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) Fail(command[0] + " ended early");
  }
  Stop(child);
  if (ms < 0) Fail(command[0] + " showed no picture within 20 s");
  return ms;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// CPU time of every thread of the process so far, in nanoseconds.
uint64_t CpuNs(pid_t pid) {
  uint64_t total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream stat(task.path() / "schedstat");
    uint64_t onCpu = 0;
    if (stat >> onCpu) total += onCpu;
  }
  return total;
}

int FirstPicture(int runs, const std::string& peer, const std::string& player,
                 const std::string& file) {
  Xvfb x;
  std::vector<double> peerMs, playerMs, ratios;
  TimeToPicture(x, {peer});  // warms the caches of both; not counted
  TimeToPicture(x, {player, file});
  for (int i = 0; i < runs; ++i) {
    // Alternating the order keeps a trend in the machine's load out of the ratio.
    double a, b;
    if (i % 2 == 0) {
      a = TimeToPicture(x, {peer});
      b = TimeToPicture(x, {player, file});
    } else {
      b = TimeToPicture(x, {player, file});
      a = TimeToPicture(x, {peer});
    }
    peerMs.push_back(a);
    playerMs.push_back(b);
    ratios.push_back(b / a);
    std::printf("run %2d  peer %7.1f ms  player %7.1f ms  ratio %.2f\n", i + 1, a, b, b / a);
  }
  std::printf("median  peer %7.1f ms  player %7.1f ms  ratio of pairs %.2f\n", Median(peerMs),
              Median(playerMs), Median(ratios));
  return 0;
}

int Cpu(double seconds, int multitask, const std::string& player, const std::string& file) {
  Xvfb x;
  Child child = Start(x, {player, file}, multitask);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) Fail(player + " ended early");
  const uint64_t before = CpuNs(child.pid);
  const auto from = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const uint64_t after = CpuNs(child.pid);
  const double wall = std::chrono::duration<double>(Clock::now() - from).count();
  Stop(child);
  std::printf("multitask %d: %.2f %% of one core over %.1f s\n", multitask,
              100.0 * static_cast<double>(after - before) / 1e9 / wall, wall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "first-picture") {
    return FirstPicture(std::atoi(args[1].c_str()), args[2], args[3], args[4]);
  }
  if (args.size() == 5 && args[0] == "cpu") {
    return Cpu(std::atof(args[1].c_str()), std::atoi(args[2].c_str()), args[3], args[4]);
  }
  std::fprintf(stderr,
               "usage: player_timing first-picture RUNS PEER PLAYER FILE\n"
               "       player_timing cpu SECONDS MULTITASK PLAYER FILE\n");
  return 2;
}
