/*
 * Turns a rate code into a line speed by indexing a fixed table, so an entry's position is its
 * code and reordering entries would change the speeds set.
 */
#include "doordrv/line/serial_rate.h"

namespace torniq::doordrv {

namespace {

constexpr LineSpeed kSpeeds[] = {
    {110, B110},      // 0
    {150, B150},      // 1
    {300, B300},      // 2
    {600, B600},      // 3
    {1200, B1200},    // 4
    {2400, B2400},    // 5
    {4800, B4800},    // 6
    {9600, B9600},    // 7
    {19200, B19200},  // 8
    {38400, B38400},  // 9
    {7200, B9600},    // 10: no 7200 setting
    {12000, B19200},  // 11: no 12000 setting
    {14400, B19200},  // 12: no 14400 setting
    {16800, B19200},  // 13: no 16800 setting
};

}  // namespace

std::optional<LineSpeed> SpeedForRateCode(int code) {
  // Checked before indexing: -1 would read ahead of the table and 14 past its end.
  if (code < 0 || code >= static_cast<int>(sizeof kSpeeds / sizeof kSpeeds[0])) {
    return std::nullopt;
  }
  return kSpeeds[code];
}

}  // namespace torniq::doordrv
