// dialplan.cfg on any bytes: reading it never ends the run, and whatever
// the file holds the plan never lets through a number the hard rules or the
// default refuse beyond what the file names: every region and type of the
// plan read is one of the plan's own, the local prefixes are three or six
// digits, and a file that left a line on the console gives the default plan
// exactly.  Each input also judges a few numbers under the plan read.
//
// Input: the whole file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "callback/dial_plan_file.h"
#include "callback/number_kind.h"
#include "fuzz/fuzz_rig.h"

using namespace torniq;
using namespace torniq::fuzz;

namespace {

// Numbers the hard rules refuse whatever the plan: N11, 0/1 leads, the
// special exchanges, directory assistance.
constexpr const char* kAlwaysRefused[] = {"9115550142", "6129115551", "0125550142", "6121125551",
                                          "6129881234", "6129761234", "6129501022", "6125551212"};
constexpr const char* kProbes[] = {"6125550142", "4165550142", "8765551234",
                                   "8005550142", "5005550142", "6515550142"};

bool SameAsDefault(const DialPlan& plan) {
  const DialPlan d = DefaultDialPlan();
  return plan.regions == d.regions && plan.types == d.types && plan.local.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FakePlatform p;
  LocalConsole console(p.console);
  p.WriteFile("dialplan.cfg", Str(data, size));
  DialPlan plan;
  const int code = ExitCodeOf([&] { plan = ReadDialPlan(p.dos, console); });
  FUZZ_CHECK(code == -1, "reading dialplan.cfg ended the program with " + std::to_string(code));
  if (!p.console.log.empty()) {
    FUZZ_CHECK(SameAsDefault(plan),
               "a damaged file gave another plan than the default: " + Shown(p.console.log));
  }
  for (const std::string& region : plan.regions) {
    FUZZ_CHECK(IsPlanRegion(region), "a region outside the plan: " + Shown(region));
  }
  for (NumberType type : plan.types) {
    FUZZ_CHECK(type != NumberType::kUnknown, "the unknown type allowed");
  }
  for (const std::string& prefix : plan.local) {
    FUZZ_CHECK(
        (prefix.size() == 3 || prefix.size() == 6) &&
            std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= '0' && c <= '9'; }),
        "a local prefix of other than 3 or 6 digits: " + Shown(prefix));
  }
  for (const char* digits : kAlwaysRefused) {
    FUZZ_CHECK(PlanRule(plan, digits).has_value(), std::string("dialled ") + digits);
  }
  for (const char* digits : kProbes) {
    if (!PlanRule(plan, digits)) {
      const NumberKind kind = KindOfNumber(digits);
      FUZZ_CHECK(kind.valid, std::string("an invalid number dialled: ") + digits);
      FUZZ_CHECK(
          std::find(plan.regions.begin(), plan.regions.end(), kind.region) != plan.regions.end(),
          std::string("a number of a region not in the plan dialled: ") + digits);
    }
  }
  return 0;
}
