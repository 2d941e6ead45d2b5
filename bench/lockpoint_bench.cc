// The cost of the lock points' coherence on the door's shared files: the
// DOS calls one verification makes on them (the USER.SL2 header read at
// open, the node file's extension guard, the record write-back under the
// header lock, the exclude.cfg append under its guard), through PosixDos on
// a node directory, with the coherence on and off.  Prints one line per
// setting and a last line "extra_cpu_s=... extra_wall_s=..." per
// verification for bench/lockpoint.sh.
//   usage: lockpoint_bench NODE_DIR [ROUNDS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos_clock.h"
#include "platform/dos_posix.h"

namespace {

using torniq::DosClock;
using torniq::PosixDos;

constexpr uint8_t kShared = 0x42;
constexpr uint32_t kGuard = 0x7FFFFFF0;

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool Ok(uint16_t code) {
  if (code != 0) {
    std::fprintf(stderr, "lockpoint_bench: DOS code %u\n", code);
    std::exit(1);
  }
  return true;
}

// One verification's calls on the shared files.
void Verification(PosixDos& dos, uint32_t exclude_length) {
  uint16_t user = 0, nodes = 0, text = 0, done = 0;
  uint8_t header[12], record[256], tail[129];
  uint32_t length = 0;
  Ok(dos.Open("USER.SL2", kShared, &user));
  Ok(dos.LockRegion(user, 0, 0, 12));
  Ok(dos.Seek(user, 0));
  Ok(dos.Read(user, header, 12, &done));
  Ok(dos.LockRegion(user, 1, 0, 12));
  Ok(dos.Open("NODES.SL2", kShared, &nodes));
  Ok(dos.LockRegion(nodes, 0, kGuard, 1));
  Ok(dos.Length(nodes, &length));
  Ok(dos.LockRegion(nodes, 1, kGuard, 1));
  Ok(dos.Seek(nodes, 0));
  Ok(dos.Read(nodes, record, 128, &done));
  Ok(dos.Seek(user, 512));
  Ok(dos.Read(user, record, 256, &done));
  Ok(dos.LockRegion(user, 0, 0, 12));
  Ok(dos.Seek(user, 512));
  Ok(dos.Read(user, record, 256, &done));
  Ok(dos.Seek(user, 512));
  Ok(dos.Write(user, record, 256, &done));
  Ok(dos.LockRegion(user, 1, 0, 12));
  Ok(dos.Close(user));
  Ok(dos.Close(nodes));
  Ok(dos.Open("exclude.cfg", 0x02, &text));
  Ok(dos.LockRegion(text, 0, kGuard, 1));
  Ok(dos.Length(text, &length));
  Ok(dos.Seek(text, 0));
  Ok(dos.Read(text, tail, static_cast<uint16_t>(exclude_length), &done));
  Ok(dos.Seek(text, exclude_length));
  Ok(dos.Write(text, "15550142\r\n", 10, &done));
  Ok(dos.Write(text, "", 0, &done));
  Ok(dos.LockRegion(text, 1, kGuard, 1));
  Ok(dos.Seek(text, exclude_length));
  Ok(dos.Write(text, "", 0, &done));  // back to its old length for the next round
  Ok(dos.Close(text));
}

struct Figures {
  double cpu_s, wall_s;
};

Figures Run(const std::string& dir, bool coherent, int rounds, uint32_t exclude_length) {
  torniq::WallClockSource wall;
  DosClock clock(wall);
  PosixDos::Options o;
  o.root = dir;
  o.coherent_locks = coherent;
  PosixDos dos(o, clock);
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) Verification(dos, exclude_length);
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {(CpuSeconds() - cpu0) / rounds, wall_s / rounds};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lockpoint_bench NODE_DIR [ROUNDS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 300;
  std::FILE* f = std::fopen((dir + "/exclude.cfg").c_str(), "rb");
  if (f == nullptr) return 2;
  std::fseek(f, 0, SEEK_END);
  const auto exclude_length = static_cast<uint32_t>(std::ftell(f));
  std::fclose(f);
  if (exclude_length > 128) return 2;
  Run(dir, true, 10, exclude_length);  // warm up
  const Figures off = Run(dir, false, rounds, exclude_length);
  const Figures on = Run(dir, true, rounds, exclude_length);
  std::printf("   without the coherence: CPU %.1f us, wall %.1f us per verification's file calls\n",
              off.cpu_s * 1e6, off.wall_s * 1e6);
  std::printf("   with it:               CPU %.1f us, wall %.1f us (%d rounds)\n", on.cpu_s * 1e6,
              on.wall_s * 1e6, rounds);
  std::printf("extra_cpu_s=%.9f extra_wall_s=%.9f\n", on.cpu_s - off.cpu_s, on.wall_s - off.wall_s);
  return 0;
}
