// HostConfig: record 0 of CONFIG.SL2 (6858 bytes) held in memory, with the
// fields the door uses at their offsets.  Little-endian; strings are
// length-prefixed.  All zero until the host configuration is loaded; the
// door changes ConnectRate in memory only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace torniq {

namespace host_config_layout {
inline constexpr std::size_t kSize = 6858;
inline constexpr std::size_t kNodeNumber = 57;     // 16-bit
inline constexpr std::size_t kNodeCount = 59;      // 16-bit signed
inline constexpr std::size_t kConfigVersion = 61;  // 16-bit signed
inline constexpr std::size_t kDataPath = 155;      // string, characters end before 201
inline constexpr std::size_t kDataPathMax = 45;
inline constexpr std::size_t kChatPath = 201;  // string of up to 85
inline constexpr std::size_t kChatPathMax = 85;
inline constexpr std::size_t kUserNumber = 616;   // 32-bit
inline constexpr std::size_t kConnectRate = 691;  // byte
inline constexpr std::size_t kCallerAnsi = 693;   // byte
inline constexpr std::size_t kComPort = 709;      // byte
inline constexpr std::size_t kPortSetting = 803;  // 16-bit
inline constexpr std::size_t kRateLocked = 807;   // byte
inline constexpr std::size_t kLockedRate = 808;   // byte
inline constexpr std::size_t kTimerMethod = 816;  // byte
inline constexpr std::size_t kCallerRip = 6159;   // byte
}  // namespace host_config_layout

struct HostConfig {
  std::array<uint8_t, host_config_layout::kSize> bytes{};

  uint8_t Byte(std::size_t at) const { return bytes[at]; }
  uint16_t Word(std::size_t at) const {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
  uint32_t Long(std::size_t at) const {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
  // A length-prefixed string of at most `max` characters.
  std::string String(std::size_t at, std::size_t max) const {
    std::size_t n = bytes[at] < max ? bytes[at] : max;
    return std::string(reinterpret_cast<const char*>(&bytes[at + 1]), n);
  }

  uint16_t NodeNumber() const { return Word(host_config_layout::kNodeNumber); }
  int16_t NodeCount() const { return static_cast<int16_t>(Word(host_config_layout::kNodeCount)); }
  int16_t ConfigVersion() const {
    return static_cast<int16_t>(Word(host_config_layout::kConfigVersion));
  }
  std::string DataPath() const {
    return String(host_config_layout::kDataPath, host_config_layout::kDataPathMax);
  }
  std::string ChatPath() const {
    return String(host_config_layout::kChatPath, host_config_layout::kChatPathMax);
  }
  int32_t UserNumber() const { return static_cast<int32_t>(Long(host_config_layout::kUserNumber)); }
  uint8_t ConnectRate() const { return Byte(host_config_layout::kConnectRate); }
  void SetConnectRate(uint8_t code) { bytes[host_config_layout::kConnectRate] = code; }
  uint8_t CallerAnsi() const { return Byte(host_config_layout::kCallerAnsi); }
  uint8_t ComPort() const { return Byte(host_config_layout::kComPort); }
  uint16_t PortSetting() const { return Word(host_config_layout::kPortSetting); }
  uint8_t RateLocked() const { return Byte(host_config_layout::kRateLocked); }
  uint8_t LockedRate() const { return Byte(host_config_layout::kLockedRate); }
  uint8_t TimerMethod() const { return Byte(host_config_layout::kTimerMethod); }
  uint8_t CallerRip() const { return Byte(host_config_layout::kCallerRip); }
};

}  // namespace torniq
