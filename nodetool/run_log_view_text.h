// The texts of nodetool log's views: values made safe for a terminal and for
// JSON, numbers as JSON numbers, and times in nodetool's own zone.
//
// Every time is shown in the local zone of the machine nodetool runs on (TZ
// chooses another; TZ=UTC shows UTC), with that zone's offset, whatever
// offset the door logged it with: so rows logged on nodes in other zones, or
// on both sides of a change of summer time, read in one clock and in their
// true order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torniq::nodetool {

// Valid UTF-8 for a terminal: a byte that does not belong to a well-formed
// character, DEL and the C1 controls become U+FFFD.
std::string ShownText(std::string_view text);

// A JSON string, quotes included: valid UTF-8 (as ShownText, control
// characters escaped).
std::string JsonString(std::string_view text);

// The fields that hold counts, as JSON numbers: "007" is 7; no value for a
// field that is not one of them or a value that is not 1 to 15 digits.
std::optional<std::string> JsonNumber(std::string_view key, std::string_view value);

// "2026-12-22 10:01:00+01:00": the instant in the local zone.
std::string LocalTime(int64_t utc);
// "2026-12-22": the local day of the instant.
std::string LocalDay(int64_t utc);

// --since: "YYYY-MM-DD" (local midnight), "YYYY-MM-DD HH:MM[:SS]" or with a
// T (local time), either form of the time with "Z" or "+HH:MM"/"-HH:MM"
// after it (that offset); no value for anything else.
std::optional<int64_t> ParseSince(std::string_view text);

}  // namespace torniq::nodetool
