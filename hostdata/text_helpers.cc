/*
 * Edits strings in place, turns DOS date and time readings into compact values, and folds
 * passwords into a three-byte hash that is compared in place of the text.
 */
#include "hostdata/text_helpers.h"

namespace torniq {

void StrUpper(Bytes& s) {
  for (char& c : s) {
    // Bytes from 80h up fail this range test whether char is signed or not.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
}

void StrTrim(Bytes& s) {
  std::size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  s.erase(0, first);
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

PackedDate PackedToday(Dos& dos) {
  DosDate today = dos.GetDate();
  return PackedDate{static_cast<uint8_t>(today.year % 100), today.month, today.day};
}

int32_t ClockSeconds(Dos& dos) {
  DosTime now = dos.GetTime();
  return int32_t{now.hour} * 3600 + int32_t{now.minute} * 60 + int32_t{now.second};
}

int32_t SecondsSince(Dos& dos, int32_t start) {
  int32_t now = ClockSeconds(dos);
  if (now >= start) return now - start;
  // Past midnight: start 86390 and now 5 give 86400 - 86390 + 5 = 15.
  return kSecondsPerDay - start + now;
}

PasswordHashBytes HashPassword(std::string_view text) {
  PasswordHashBytes h{0, 0, 0};
  std::size_t p = 0;
  for (char c : text) {
    // The cast keeps the low 8 bits, so the parity test sees the wrapped sum: FFh + 01h counts as
    // even.
    h[p] = static_cast<uint8_t>(h[p] + static_cast<uint8_t>(c));
    if (h[p] % 2 == 0) p = (p + 1) % 3;
  }
  return h;
}

bool HashIsEmpty(const PasswordHashBytes& hash) {
  return hash[0] == 0 && hash[1] == 0 && hash[2] == 0;
}

bool HashEqual(const PasswordHashBytes& a, const PasswordHashBytes& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

bool PasswordMatches(const PasswordHashBytes& stored, std::string_view entered) {
  if (HashIsEmpty(stored)) return true;
  return HashEqual(stored, HashPassword(entered));
}

}  // namespace torniq
