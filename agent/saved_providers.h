// The attached providers that outlive the agent: the string value "TWPID"
// under the agent's key, each provider's TWPID as eight lowercase hex digits
// and a comma ("0000012c,00000a10,"); an empty list is an empty string.
//
// The agent writes the value whenever its list changes, not only when it
// stops, so that after a crash the providers that stayed attached are served
// again by the next start. Every attached provider is written: a list cut at
// some length would leave the later ones unserved after a restart.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

// Hex digits (either case) build a number, a comma registers it and starts the
// next; any other character ends the list. A number not closed by a comma is
// not registered.
std::vector<std::int32_t> parse_saved_twpids(std::string_view text);
std::string format_saved_twpids(std::span<const std::int32_t> twpids);

// Reads "TWPID" and deletes it; empty when absent.
std::vector<std::int32_t> take_saved_twpids();
void save_twpids(std::span<const std::int32_t> twpids);

}  // namespace agent
