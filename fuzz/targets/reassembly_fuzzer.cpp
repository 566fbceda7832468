// A stream of transfer packets from the network, each framed here by a one-byte
// tick step and a two-byte length, stored into one receive list the way a
// connection does. Whatever arrives, the list stays within its bound, says
// why it refuses a packet, and hands over only whole messages no larger than
// the largest message agents exchange, each once per batch.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agent/receive_list.h"
#include "agent/wire/transfer_packet.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kBound = 16;
    agent::ReceiveList list(kBound);
    std::uint32_t now = 0xFFFFF000u;  // cross the tick wrap on the way
    std::size_t at = 0;
    while (at + 3 <= size) {
        now += static_cast<std::uint32_t>(data[at]) * 16;
        const std::size_t length = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        const std::size_t take = std::min(length, size - at);
        auto packet = agent::decode_packet(std::span<const std::uint8_t>(data + at, take));
        at += take;
        if (!packet || packet->type != agent::kPacketData) continue;
        auto result = list.store(*packet, now);
        TWFUZZ_CHECK((result.outcome == agent::StoreOutcome::Refused) == !result.why.empty());
        TWFUZZ_CHECK(list.size() <= kBound);
        std::set<std::pair<std::uint32_t, std::string>> batch;
        for (auto& m : list.take_complete()) {
            TWFUZZ_CHECK(!m.data.empty() && m.data.size() <= agent::kMaxMessageBytes);
            TWFUZZ_CHECK(batch.insert({m.pid, m.sender}).second);
        }
        list.expire(now, 2000);
    }
    return 0;
}
