// What a North American number is, as the phone-number library the system
// ships judges it from its own metadata: the region that holds it and the
// kind of line (fixed, mobile, toll-free, premium rate...).  The only file
// that talks to the library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torniq {

enum class NumberType {
  kFixedLine,
  kMobile,
  kFixedLineOrMobile,  // the library cannot tell the two apart (most of the plan)
  kTollFree,
  kPremiumRate,
  kSharedCost,
  kVoip,
  kPersonal,
  kPager,
  kUan,
  kVoicemail,
  kUnknown,  // not a number the library knows as assigned
};

struct NumberKind {
  bool valid = false;  // false: the library knows no such assigned number
  std::string region;  // "US", "CA", "JM"...; empty when not valid
  NumberType type = NumberType::kUnknown;
};

// The kind of the ten-digit North American number (area code, exchange,
// line).  Anything other than ten digits is not valid.
NumberKind KindOfNumber(std::string_view ten_digits);

// True for a region code of the North American plan (country code 1), in
// upper case.
bool IsPlanRegion(std::string_view region);

// The type the setting's name gives ("fixed-line", "toll-free"...); no
// name gives kUnknown, which no sysop may allow.
std::optional<NumberType> TypeNamed(std::string_view name);

// The setting's name of a type ("fixed-line"); "unknown" for kUnknown.
std::string_view NameOfType(NumberType type);

}  // namespace torniq
