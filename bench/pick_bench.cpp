// What a pick costs for the photos people have, beside libvips's vipsthumbnail
// making a 200 x 200 thumbnail of the same file.
//
//   Pick/MP        the game's work between the dialog's answer and the preview:
//                  one decode of the file into the 200 x 200 preview and the
//                  copy kept for a file that goes away (wall time per pick);
//                  counter peak_MB: how far resident memory rose during one
//                  pick, in a fresh process (VmHWM after less VmRSS before)
//   Vips/MP        `vipsthumbnail FILE -s 200x200!` run as a program (wall
//                  time per run); counter peak_MB: its whole peak RSS
//
// The pictures are photo-like (gradients and noise, 8-bit RGB, zlib level 6 as
// most programs write them): 12, 24 and 96 megapixels, written once into
// $LEAPWICK_BENCH_PICTURES (default /tmp/leapwick-bench-pictures) and kept.
// A measurement, not a test: nothing here fails on a slow machine.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Leapwick.h"
#include "media/png_reader.h"
#include "support/noisy_png.h"

extern char** environ;

namespace {

struct Photo {
  int mp, w, h;
};
constexpr Photo kPhotos[] = {{12, 4000, 3000}, {24, 6000, 4000}, {96, 12000, 8000}};

std::string picture(const Photo& p) {
  const char* env = std::getenv("LEAPWICK_BENCH_PICTURES");
  const std::string dir = env ? env : "/tmp/leapwick-bench-pictures";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/photo-" + std::to_string(p.mp) + "MP.png";
  if (!std::filesystem::exists(path)) {
    const std::string part = path + ".part";
    testing_support::write_noisy_png(part, testing_support::NoisyPng{p.w, p.h, testing_support::PngKind::rgb8, false,
                                                                      static_cast<unsigned>(p.mp), 6});
    std::filesystem::rename(part, path);
  }
  return path;
}

media::DecodedPng pick(const std::string& path) {
  return media::decode_png(path, [](media::Size n) {
    return std::vector<media::Size>{{200, 200}, media::bounded_size(n, kKeptPixels)};
  });
}

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::stol(line.substr(n));
  return -1;
}

std::string g_self;  // this program, run again to measure one pick in a fresh process

// Resident memory gained by one pick in a fresh process (this program with
// --pick-rss FILE), set up as the game sets itself up: the peak (VmHWM) after
// the pick less the resident memory before it.
double pick_peak_mb(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  const char* argv[] = {g_self.c_str(), "--pick-rss", path.c_str(), nullptr};
  pid_t pid = 0;
  const int err = posix_spawn(&pid, g_self.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  char buf[64] = {};
  const ssize_t n = err == 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
  close(fds[0]);
  if (err == 0) waitpid(pid, nullptr, 0);
  return n > 0 ? std::atof(buf) : -1;
}

int pick_rss_main(const char* path) {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // as main.cpp does
  const long before = status_kb("VmRSS:");
  (void)pick(path);
  std::printf("%.2f\n", static_cast<double>(status_kb("VmHWM:") - before) / 1024.0);
  return 0;
}

void Pick(benchmark::State& state) {
  const Photo& p = kPhotos[state.range(0)];
  const std::string path = picture(p);
  for (auto _ : state) benchmark::DoNotOptimize(pick(path));
  state.counters["peak_MB"] = pick_peak_mb(path);
  state.SetLabel(std::to_string(p.w) + "x" + std::to_string(p.h));
}

void Vips(benchmark::State& state) {
  const Photo& p = kPhotos[state.range(0)];
  const std::string path = picture(p);
  const std::string out = std::filesystem::temp_directory_path() / "leapwick-vips-thumb.png";
  double peak_mb = 0;
  for (auto _ : state) {
    const char* argv[] = {"vipsthumbnail", path.c_str(), "-s", "200x200!", "-o", out.c_str(), nullptr};
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "vipsthumbnail", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("vipsthumbnail is not there (Debian: libvips-tools)");
      return;
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("vipsthumbnail failed");
      return;
    }
    peak_mb = std::max(peak_mb, static_cast<double>(ru.ru_maxrss) / 1024.0);
  }
  state.counters["peak_MB"] = peak_mb;
  state.SetLabel(std::to_string(p.w) + "x" + std::to_string(p.h));
}

BENCHMARK(Pick)->ArgName("photo")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Vips)->ArgName("photo")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pick-rss") == 0) return pick_rss_main(argv[2]);
  g_self = "/proc/self/exe";
  g_self = std::filesystem::read_symlink(g_self).string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
