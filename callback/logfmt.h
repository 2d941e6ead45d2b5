// The verification log's line form: key=value pairs separated by one blank;
// a value with a blank, a double quote, an equals sign or a backslash, and
// an empty value, stands in double quotes, with \" and \\ inside.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torniq {

using LogFields = std::vector<std::pair<std::string, std::string>>;

// One value as it is written.
std::string LogfmtValue(std::string_view value);

// The fields joined into one line (no line end).
std::string LogfmtLine(const LogFields& fields);

// The fields of one line in order; no value for a damaged line (a key that
// is empty or holds other than letters, digits, '-' and '_', a missing '=',
// an unclosed quote, a byte below 20h).
std::optional<LogFields> ParseLogfmt(std::string_view line);

// The value of the first field named `key`, or no value.
std::optional<std::string> FieldOf(const LogFields& fields, std::string_view key);

}  // namespace torniq
