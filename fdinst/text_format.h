// Filling the installer's format texts (slots 12, 13, 16 and 20).
//
// Those texts may come from the information file, so they are untrusted: only
// the conversions the slot expects are filled, in order ("%d" or "%i" for a
// number, "%s" for a text, with optional flags and width); "%%" is one percent
// sign; every other conversion, and any beyond the values given, is shown as
// it is written.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fdinst {

using FormatValue = std::variant<long, std::string>;

std::string fill_format(std::string_view format, const std::vector<FormatValue>& values);

}  // namespace fdinst
