// What a whole verification of the sample node's caller leaves in
// USER.SL2 and exclude.cfg, for the end-to-end tests that run one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace torniq::e2e {

// The expiry date the door gives for ExpiryDays days from y/m/d: ExpiryDays
// + 1 steps of one day, every month counted as 30 days numbered from 0.
inline std::string Expiry(int y, int m, int d, int days) {
  for (int i = 0; i <= days; ++i) {
    if (++d >= 30) {
      d = 0;
      ++m;
    }
    if (m >= 13) {
      ++y;
      m = 1;
    }
  }
  return {static_cast<char>(y), static_cast<char>(m), static_cast<char>(d)};
}

// later_s: seconds ahead of now (a fast test clock runs ahead of real time).
inline std::string TodaysExpiry(int days, int later_s = 0) {
  std::time_t now = std::time(nullptr) + later_s;
  std::tm t;
  localtime_r(&now, &t);
  return Expiry((t.tm_year + 1900) % 100, t.tm_mon + 1, t.tm_mday, days);
}

// USER.SL2 after user 2 of the sample node was verified, from the file
// before the run and the expiry date the door gave.  User 2's record starts
// at 256 + 256: the door's fields, as torniq.cfg of the sample node gives
// them (50, 10, 1, 255, 60, 30 days), and the number as ###-###-####.
inline std::string VerifiedUserFile(const std::string& user_before, const std::string& expiry) {
  std::string expected = user_before;
  const std::size_t r = 512;
  // Bytes written over in place (each field keeps its size).  Not
  // std::string::replace: g++ 12 at -O3 warns of an overlap it cannot have
  // (-Wrestrict) when replace is inlined here.
  auto put = [&](std::size_t at, std::string_view bytes) {
    if (expected.size() < r + at + bytes.size()) expected.resize(r + at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(r + at));
  };
  using namespace std::string_view_literals;
  put(206, "\x32\x00"sv);  // AccessWordA 50
  put(208, "\x0A\x00"sv);  // AccessWordB 10
  put(210, "\x01"sv);      // AccessByteC 1
  put(211, "\xFF\x00"sv);  // AccessWordD 255
  put(213, "\x3C\x00"sv);  // AccessWordE 60
  put(218, "\xFF\x00"sv);  // AccessWordF 255
  put(123,
      "\x0C"
      "612-555-0142"sv);
  put(215, expiry);
  return expected;
}

// exclude.cfg of the sample node after the verification dialled 1 5550142.
inline constexpr char kVerifiedExcludeCfg[] = "1900\r\n1976\r\n5550100\r\n15550142\r\n";

// The file after a verification that started and ended around now (the day
// may have turned in between); later_s: how far the door's clock may have run
// ahead of the real one by the end (a fast test clock).
inline bool IsVerifiedUserFile(const std::string& after, const std::string& before,
                               const std::string& expiry_at_start, int later_s = 0) {
  return after == VerifiedUserFile(before, expiry_at_start) ||
         after == VerifiedUserFile(before, TodaysExpiry(30, later_s));
}

}  // namespace torniq::e2e
