// Small helpers on the host's formats: short strings, the packed date, the
// time of day in seconds and the host's 3-byte password hash.  Plain
// functions; the only platform service they use is the DOS date and time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/types.h"
#include "platform/dos.h"

namespace torniq {

// Year modulo 100, month 1-12, day 1-31; three zero bytes mean "no date".
struct PackedDate {
  uint8_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  bool operator==(const PackedDate&) const = default;
};

// The host's password hash, in the byte order of the user record.
using PasswordHashBytes = std::array<uint8_t, 3>;

inline constexpr int32_t kSecondsPerDay = 86400;

// Turns a-z into A-Z in place; every other byte (code page 437 letters
// from 80h up included) stays.
void StrUpper(Bytes& s);
// Removes leading and trailing blanks (20h only) in place.
void StrTrim(Bytes& s);

// Today from the DOS date; 2000 gives year 0.
PackedDate PackedToday(Dos& dos);
// Seconds since midnight from the DOS time, hundredths ignored: 0..86399.
int32_t ClockSeconds(Dos& dos);
// Seconds since `start` (a ClockSeconds reading), right across one midnight
// for intervals below a day.
int32_t SecondsSince(Dos& dos, int32_t start);

// The host's hash: three accumulator bytes; each character is added to the
// current one, and an even sum moves on to the next (1, 2, 3, 1, ...).
PasswordHashBytes HashPassword(std::string_view text);
bool HashIsEmpty(const PasswordHashBytes& hash);
bool HashEqual(const PasswordHashBytes& a, const PasswordHashBytes& b);
// Any entry matches an empty stored hash; otherwise the entry's hash must
// equal the stored one.
bool PasswordMatches(const PasswordHashBytes& stored, std::string_view entered);

}  // namespace torniq
