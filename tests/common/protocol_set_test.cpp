/*
 * Checks which transfer protocols are reported for each system platform and major version, with
 * and without an NWLINK network entry. Each case rewrites both machine facts and creates or
 * removes the entry, so no case depends on the one before. In this table, mailslot is missing only
 * on platform 1, either with NWLINK at version 4 or at version 3.
 */
#include "common/protocol_set.h"

#include <gtest/gtest.h>

#include "platform/machine/machine_root.h"
#include "platform/system/registry.h"
#include "tests/support/test_root.h"

namespace {

TEST(ProtocolTest, AvailableProtocolsFollowTheReportedSystem) {
    twtest::TempMachineRoot root;
    struct Case {
        const char* platform;
        const char* major;
        bool nwlink;
        std::uint32_t set;
    };
    const Case cases[] = {
        {"2", "5", false, common::kProtocolMailslot | common::kProtocolUdp},
        {"2", "4", true, common::kProtocolMailslot | common::kProtocolUdp},
        {"1", "4", false, common::kProtocolMailslot | common::kProtocolUdp},
        {"1", "4", true, common::kProtocolUdp},
        {"1", "3", false, common::kProtocolUdp},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::set_machine_fact("PlatformId", c.platform).ok());
        ASSERT_TRUE(platform::set_machine_fact("MajorVersion", c.major).ok());
        if (c.nwlink) {
            ASSERT_TRUE(platform::RegKey::create(platform::RootKey::LocalMachine, "Enum\\Network\\NWLINK"));
        } else if (auto key = platform::RegKey::open(platform::RootKey::LocalMachine, "Enum")) {
            // Removes the whole Network tree, so a case without NWLINK sees nothing left from an
            // earlier case.
            ASSERT_TRUE(key->delete_tree("Network").ok());
        }
        EXPECT_EQ(common::available_protocols(), c.set) << c.platform << "." << c.major << " nwlink " << c.nwlink;
    }
}

}  // namespace
