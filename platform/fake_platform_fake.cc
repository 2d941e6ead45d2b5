/*
 * Builds a test's platform around a fresh temporary directory and removes it afterwards. The file
 * layer is rooted there and looks variables up in platform_env at each call, so a test may change
 * the map later.
 */
#include "platform/fake_platform_fake.h"

#include <atomic>
#include <random>

#include "base/file_bytes_fake.h"

namespace torniq {

namespace {
std::filesystem::path MakeTempDir() {
  static std::atomic<int> counter{0};
  static const unsigned run = std::random_device{}();
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto p =
        base / ("torniq-test-" + std::to_string(run) + "-" + std::to_string(counter.fetch_add(1)));
    // False means the name is already taken, so the loop tries the next number.
    if (std::filesystem::create_directory(p)) return p;
  }
}

PosixDos* MakeFiles(const std::filesystem::path& dir, DosClock& clock,
                    const std::map<std::string, std::string>& env) {
  PosixDos::Options options;
  options.root = dir.string();
  options.env = [&env](std::string_view name) {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  };
  options.pace_clock_polls = false;
  return new PosixDos(options, clock);
}
}  // namespace

FakePlatform::FakePlatform()
    : dir(MakeTempDir()),
      files(MakeFiles(dir, dos_clock, platform_env)),
      dos(*files, dos_clock, driver) {}

FakePlatform::~FakePlatform() {
  // The file layer goes before the directory it works in. The error code below keeps a failed
  // removal from throwing out of the destructor.
  files.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void FakePlatform::WriteFile(const std::string& name, std::string_view bytes) const {
  test_kit::WriteBytes(Path(name), bytes);
}

std::string FakePlatform::ReadFile(const std::string& name) const {
  return test_kit::Slurp(Path(name));
}

}  // namespace torniq
