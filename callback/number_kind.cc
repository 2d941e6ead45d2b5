/*
 * Classifies ten-digit phone numbers under country code 1 with libphonenumber, and translates
 * between number types and their text names. KindOfNumber turns the digits into a PhoneNumber and
 * asks the library for validity, region and type, which TypeOf maps to the program's own enum. The
 * name lookups share one table, so a name and its type stay paired in both directions. No state is
 * kept between calls apart from the library's singleton.
 */
#include "callback/number_kind.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <array>
#include <list>
#include <utility>

namespace torniq {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

constexpr int kPlanCountryCode = 1;

// kUnknown has no row: NameOfType falls back to "unknown", yet TypeNamed("unknown") gives no
// value. The array size must grow with each new row.
constexpr std::array<std::pair<NumberType, std::string_view>, 11> kTypeNames{{
    {NumberType::kFixedLine, "fixed-line"},
    {NumberType::kMobile, "mobile"},
    {NumberType::kFixedLineOrMobile, "fixed-line-or-mobile"},
    {NumberType::kTollFree, "toll-free"},
    {NumberType::kPremiumRate, "premium-rate"},
    {NumberType::kSharedCost, "shared-cost"},
    {NumberType::kVoip, "voip"},
    {NumberType::kPersonal, "personal"},
    {NumberType::kPager, "pager"},
    {NumberType::kUan, "uan"},
    {NumberType::kVoicemail, "voicemail"},
}};

NumberType TypeOf(PhoneNumberUtil::PhoneNumberType type) {
  switch (type) {
    case PhoneNumberUtil::FIXED_LINE:
      return NumberType::kFixedLine;
    case PhoneNumberUtil::MOBILE:
      return NumberType::kMobile;
    case PhoneNumberUtil::FIXED_LINE_OR_MOBILE:
      return NumberType::kFixedLineOrMobile;
    case PhoneNumberUtil::TOLL_FREE:
      return NumberType::kTollFree;
    case PhoneNumberUtil::PREMIUM_RATE:
      return NumberType::kPremiumRate;
    case PhoneNumberUtil::SHARED_COST:
      return NumberType::kSharedCost;
    case PhoneNumberUtil::VOIP:
      return NumberType::kVoip;
    case PhoneNumberUtil::PERSONAL_NUMBER:
      return NumberType::kPersonal;
    case PhoneNumberUtil::PAGER:
      return NumberType::kPager;
    case PhoneNumberUtil::UAN:
      return NumberType::kUan;
    case PhoneNumberUtil::VOICEMAIL:
      return NumberType::kVoicemail;
    // The library's UNKNOWN lands here, as does a type without a case above.
    default:
      return NumberType::kUnknown;
  }
}

}  // namespace

NumberKind KindOfNumber(std::string_view ten_digits) {
  NumberKind kind;
  if (ten_digits.size() != 10) return kind;
  // Ten digits can reach 9999999999, which does not fit in 32 bits.
  uint64_t national = 0;
  for (char c : ten_digits) {
    if (c < '0' || c > '9') return kind;
    national = national * 10 + static_cast<uint64_t>(c - '0');
  }
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  PhoneNumber number;
  number.set_country_code(kPlanCountryCode);
  number.set_national_number(national);
  // Region and type are filled in only past this point; an invalid number returns the default
  // kind.
  if (!util.IsValidNumber(number)) return kind;
  kind.valid = true;
  util.GetRegionCodeForNumber(number, &kind.region);
  kind.type = TypeOf(util.GetNumberType(number));
  return kind;
}

bool IsPlanRegion(std::string_view region) {
  std::list<std::string> regions;
  PhoneNumberUtil::GetInstance()->GetRegionCodesForCountryCallingCode(kPlanCountryCode, &regions);
  // Exact comparison with the library's upper-case codes: "US" matches, "us" does not.
  for (const std::string& r : regions) {
    if (r == region) return true;
  }
  return false;
}

std::optional<NumberType> TypeNamed(std::string_view name) {
  for (const auto& [t, n] : kTypeNames) {
    if (n == name) return t;
  }
  return std::nullopt;
}

std::string_view NameOfType(NumberType type) {
  for (const auto& [t, n] : kTypeNames) {
    if (t == type) return n;
  }
  return "unknown";
}

}  // namespace torniq
