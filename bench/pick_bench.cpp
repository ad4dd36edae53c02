// What a pick and a runner cost for the photos people have, beside libvips's
// vipsthumbnail making a 200 x 200 thumbnail of the same file.
//
//   Pick/photo         the game's work between the dialog's answer and the
//                      preview: one decode of the file into the 200 x 200
//                      preview and the copy kept for a file that can no longer
//                      give a runner (wall time per pick)
//   Runner/photo/f     the game's work between Return and play: one decode of
//                      the file into the runner at factor f / 1000
//   Vips/photo         `vipsthumbnail FILE -s 200x200!` run as a program (wall
//                      time per run); counter peak_MB: its whole peak RSS
//
// Pick and Runner carry two counters, each measured in a fresh process set up
// as the game is: peak_MB, how far resident memory rose during the one
// decode (VmHWM after less VmRSS before), and out_MB, the size of the
// pictures it made.
//
// The pictures are photo-like (gradients and noise, 8-bit RGB, zlib level 6 as
// most programs write them): 12, 24 and 96 megapixels, and the 24 and 96 MP
// ones again interlaced (Adam7), written once into $LEAPWICK_BENCH_PICTURES
// (default /tmp/leapwick-bench-pictures) and kept.
// A measurement, not a test: nothing here fails on a slow machine.
#include <benchmark/benchmark.h>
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
#include "media/memory.h"
#include "media/png_reader.h"
#include "support/noisy_png.h"

extern char** environ;

namespace {

struct Photo {
  int mp, w, h;
  bool interlaced;
};
// 0 to 2 plain, 3 and 4 interlaced.
constexpr Photo kPhotos[] = {{12, 4000, 3000, false}, {24, 6000, 4000, false}, {96, 12000, 8000, false},
                             {24, 6000, 4000, true},  {96, 12000, 8000, true}};

std::string picture(const Photo& p) {
  const char* env = std::getenv("LEAPWICK_BENCH_PICTURES");
  const std::string dir = env ? env : "/tmp/leapwick-bench-pictures";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/photo-" + std::to_string(p.mp) + "MP" + (p.interlaced ? "-interlaced" : "") + ".png";
  if (!std::filesystem::exists(path)) {
    const std::string part = path + ".part";
    testing_support::write_noisy_png(part, testing_support::NoisyPng{p.w, p.h, testing_support::PngKind::rgb8,
                                                                      p.interlaced, static_cast<unsigned>(p.mp), 6});
    std::filesystem::rename(part, path);
  }
  return path;
}

std::vector<media::Picture> pick(const std::string& path) {
  return media::decode_png(path, [](media::Size n) {
           return std::vector<media::Size>{{200, 200}, media::bounded_size(n, kKeptPixels)};
         }).pictures;
}

// The pictures a decode made: pick's two, or the runner at factor (0: a pick).
std::vector<media::Picture> decode(const std::string& path, double factor) {
  if (factor == 0) return pick(path);
  std::vector<media::Picture> out;
  out.push_back(media::scaled_image(path, factor));
  return out;
}

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::stol(line.substr(n));
  return -1;
}

std::string g_self;  // this program, run again to measure one decode in a fresh process

struct Memory {
  double peak_mb = -1, out_mb = -1;
};

// One decode (a pick, or a runner at factor) in a fresh process (this program
// with --rss FILE FACTOR), set up as the game sets itself up.
Memory decode_memory(const std::string& path, double factor) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  const std::string f = std::to_string(factor);
  const char* argv[] = {g_self.c_str(), "--rss", path.c_str(), f.c_str(), nullptr};
  pid_t pid = 0;
  const int err = posix_spawn(&pid, g_self.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  char buf[128] = {};
  const ssize_t n = err == 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
  close(fds[0]);
  if (err == 0) waitpid(pid, nullptr, 0);
  Memory m;
  if (n <= 0 || std::sscanf(buf, "%lf %lf", &m.peak_mb, &m.out_mb) != 2) return {};
  return m;
}

int rss_main(const char* path, double factor) {
  media::hand_back_large_frees();  // as the game does
  const long before = status_kb("VmRSS:");
  const std::vector<media::Picture> made = decode(path, factor);
  double out_bytes = 0;
  for (const media::Picture& p : made) out_bytes += 4.0 * p.width() * p.height();
  std::printf("%.2f %.2f\n", static_cast<double>(status_kb("VmHWM:") - before) / 1024.0, out_bytes / (1 << 20));
  return 0;
}

void Pick(benchmark::State& state) {
  const Photo& p = kPhotos[state.range(0)];
  const std::string path = picture(p);
  for (auto _ : state) benchmark::DoNotOptimize(pick(path));
  const Memory m = decode_memory(path, 0);
  state.counters["peak_MB"] = m.peak_mb;
  state.counters["out_MB"] = m.out_mb;
  state.SetLabel(std::to_string(p.w) + "x" + std::to_string(p.h) + (p.interlaced ? " interlaced" : ""));
}

void Runner(benchmark::State& state) {
  const Photo& p = kPhotos[state.range(0)];
  const double factor = static_cast<double>(state.range(1)) / 1000;
  const std::string path = picture(p);
  for (auto _ : state) benchmark::DoNotOptimize(media::scaled_image(path, factor));
  const Memory m = decode_memory(path, factor);
  state.counters["peak_MB"] = m.peak_mb;
  state.counters["out_MB"] = m.out_mb;
  state.SetLabel(std::to_string(p.w) + "x" + std::to_string(p.h) + (p.interlaced ? " interlaced" : ""));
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

BENCHMARK(Pick)->ArgName("photo")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
// 24 and 96 MP, plain and interlaced, at factors 0.03 and 0.5; a 96 MP photo at
// 0.5 would be 24 MP, more than a runner may be (16 MP), so 0.4 there.
BENCHMARK(Runner)
    ->ArgNames({"photo", "factor_x1000"})
    ->Args({1, 30})->Args({3, 30})->Args({1, 500})->Args({3, 500})
    ->Args({2, 30})->Args({4, 30})->Args({2, 400})->Args({4, 400})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Vips)->ArgName("photo")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--rss") == 0) return rss_main(argv[2], std::atof(argv[3]));
  g_self = "/proc/self/exe";
  g_self = std::filesystem::read_symlink(g_self).string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
