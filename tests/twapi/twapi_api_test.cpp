// The API frame: initialisation counting, the argument checks in their
// order, channel options, provider-code translation, TWGetLocal.
#include <gtest/gtest.h>

#include <functional>

#include "tests/twapi/twapi_fixture.h"

namespace twtest {
namespace {

using scriptprov::Request;

// Adds nothing to TwapiTest, so each test starts with both scripted providers reset, the routing
// and provider keys written, and TWAPI2 loaded but not yet initialised.
class TwapiApiTest : public TwapiTest {};

// Three TWInitialize calls need three TWRelease calls before the library shuts down. The
// local-port provider's cancel count shows when the receiver stops, and -13 from TWOpenChannel
// shows that the library is uninitialised again.
TEST_F(TwapiApiTest, NestedInitialiseStaysUpUntilTheLastRelease) {
    add_local_printer("P", {1});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(api_.TWInitialize(), 0);
    EXPECT_EQ(api_.TWRelease(), 0);
    EXPECT_EQ(api_.TWRelease(), 0);
    EXPECT_GT(api_.TWOpenChannel(1, "P", 1), 0) << "two releases of three leave the library initialised";
    EXPECT_EQ(lpt_->cancel_count(), 0);

    EXPECT_EQ(api_.TWRelease(), 0);
    EXPECT_EQ(lpt_->cancel_count(), 1) << "the third release stops the receiver";
    EXPECT_EQ(api_.TWOpenChannel(1, "P", 1), -13);
    EXPECT_EQ(api_.TWRelease(), 0);
    EXPECT_EQ(lpt_->cancel_count(), 1) << "a fourth release does nothing";

    // Initialised again from zero: the providers are loaded afresh.
    EXPECT_EQ(api_.TWInitialize(), 0);
    // The connect answer set at the start still holds here, because the test's own load keeps the
    // provider library, and with it its script, in memory.
    EXPECT_GT(api_.TWOpenChannel(1, "P", 1), 0);
}

// Each case runs twice: first before TWInitialize, where every call except TWGetLocal gives -13,
// then after it with a channel open, where the argument checks decide. The combined cases fix the
// order: a null pointer with a bad handle gives -15, not -7, and a bad handle with a bad option
// gives -7, not -14.
TEST_F(TwapiApiTest, ArgumentChecksComeFirstInTheirOrder) {
    add_local_printer("P", {1});
    char buffer[64];
    int size = sizeof buffer;
    int value = 7;
    unsigned usize = 4;
    // No TWOpenChannel in this test returns this id. TWCloseChannel accepts it with 0, while every
    // other handle call refuses it with -7.
    const int unknown_handle = 0x7654321;

    struct Case {
        const char* what;
        std::function<int(int handle)> call;
        int uninitialised;  // before TWInitialize
        int initialised;    // after, with a valid channel handle at hand
    };
    // Options 0 and 5 lie outside 1..4 and give -14 on a valid handle.
    const Case cases[] = {
        {"GetDeviceID null name", [&](int) { return api_.TWGetDeviceID(1, nullptr, buffer, &size); }, -13, -15},
        {"GetDeviceID null size", [&](int) { return api_.TWGetDeviceID(1, "P", buffer, nullptr); }, -13, -15},
        {"GetAvailableChannel null name", [&](int) { return api_.TWGetAvailableChannel(1, nullptr, buffer, &size); }, -13, -15},
        {"GetAvailableChannel null size", [&](int) { return api_.TWGetAvailableChannel(1, "P", buffer, nullptr); }, -13, -15},
        {"OpenChannel null name", [&](int) { return api_.TWOpenChannel(1, nullptr, 1); }, -13, -15},
        {"CloseChannel unknown handle", [&](int) { return api_.TWCloseChannel(unknown_handle); }, -13, 0},
        {"Send null data", [&](int h) { return api_.TWSend(h, nullptr, 3); }, -13, -15},
        {"Send null data, bad handle", [&](int) { return api_.TWSend(unknown_handle, nullptr, 3); }, -13, -15},
        {"Send bad handle", [&](int) { return api_.TWSend(unknown_handle, "abc", 3); }, -13, -7},
        {"Receive null size, bad handle", [&](int) { return api_.TWReceive(unknown_handle, buffer, nullptr, 0); }, -13, -15},
        {"Receive bad handle", [&](int) { return api_.TWReceive(unknown_handle, buffer, &size, 0); }, -13, -7},
        {"ReceiveCancel bad handle", [&](int) { return api_.TWReceiveCancel(unknown_handle); }, -13, -7},
        {"GetStatus null size, bad handle", [&](int) { return api_.TWGetStatus(unknown_handle, buffer, nullptr); }, -13, -15},
        {"GetStatus bad handle", [&](int) { return api_.TWGetStatus(unknown_handle, buffer, &size); }, -13, -7},
        {"SetOption null value, bad handle", [&](int) { return api_.TWSetOption(unknown_handle, 1, nullptr); }, -13, -15},
        {"SetOption bad handle, bad option", [&](int) { return api_.TWSetOption(unknown_handle, 9, &value); }, -13, -7},
        {"SetOption option 5", [&](int h) { return api_.TWSetOption(h, 5, &value); }, -13, -14},
        {"SetOption option 0", [&](int h) { return api_.TWSetOption(h, 0, &value); }, -13, -14},
        {"GetOption null size", [&](int) { return api_.TWGetOption(unknown_handle, 1, &value, nullptr); }, -13, -15},
        {"GetOption null value", [&](int) { return api_.TWGetOption(unknown_handle, 1, nullptr, &usize); }, -13, -15},
        {"GetOption bad handle, bad option", [&](int) { return api_.TWGetOption(unknown_handle, 9, &value, &usize); }, -13, -7},
        {"GetOption option 5", [&](int h) { return api_.TWGetOption(h, 5, &value, &usize); }, -13, -14},
        {"GetLocal null name", [&](int) { return api_.TWGetLocal(nullptr); }, -15, -15},
    };
    // Handle 0 is enough before initialisation, because the refusal is expected before the handle
    // is looked at.
    for (const Case& c : cases) EXPECT_EQ(c.call(0), c.uninitialised) << c.what << " before TWInitialize";
    ASSERT_EQ(api_.TWInitialize(), 0);
    int handle = api_.TWOpenChannel(1, "P", 1);
    ASSERT_GT(handle, 0);
    for (const Case& c : cases) EXPECT_EQ(c.call(handle), c.initialised) << c.what;
    // No Send case reached the provider, whether it was refused for its pointer, its handle or the
    // library state.
    EXPECT_TRUE(calls_of(lpt_, "send").empty()) << "a refused call reaches no provider";
}

// On a fresh channel, options 1 to 4 read 2048, 1024, 0 and 0, and each reports a size of 4.
TEST_F(TwapiApiTest, OptionsStartAtTheirDefaultsAndKeepWhatIsSet) {
    int handle = open_local("P");
    const int defaults[] = {2048, 1024, 0, 0};
    for (int option = 1; option <= 4; ++option) {
        int value = -1;
        unsigned size = 4;
        EXPECT_EQ(api_.TWGetOption(handle, option, &value, &size), 0);
        EXPECT_EQ(value, defaults[option - 1]) << "option " << option;
        EXPECT_EQ(size, 4u);
    }
    int v = 77;
    EXPECT_EQ(api_.TWSetOption(handle, 2, &v), 0);
    int bad = 99;
    EXPECT_EQ(api_.TWSetOption(handle, 5, &bad), -14);
    // A size of 3 is below the 4 an int option needs. The call gives -4, writes the needed size
    // back and leaves the value untouched.
    int value = 0;
    unsigned size = 3;
    EXPECT_EQ(api_.TWGetOption(handle, 2, &value, &size), -4);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(value, 0) << "nothing written when the size is too small";
    // A larger size succeeds and is not cut back to 4.
    size = 100;
    EXPECT_EQ(api_.TWGetOption(handle, 2, &value, &size), 0);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(size, 100u) << "the size is left alone on success";
}

// Each row sets the provider's send result and the TWSend return expected for it. Negative codes
// from -15 to -1 are mapped, for example -7 to -15 and -5 to -4. Codes outside that range, such as
// -16 and -100, pass through unchanged, as do 0 and byte counts such as 3.
TEST_F(TwapiApiTest, ProviderCodesAreTranslatedByTheTable) {
    int handle = open_local("P");
    const int table[][2] = {{-15, -18}, {-14, -5}, {-13, -5}, {-12, -17}, {-11, -13}, {-10, -9}, {-9, -16},
                            {-8, -16},  {-7, -15}, {-6, -10}, {-5, -4},  {-4, -5},   {-3, -6},  {-2, -3},
                            {-1, -5},   {-16, -16}, {-100, -100}, {0, 0}, {3, 3}};
    for (const auto& row : table) {
        lpt_->set_request_result(Request::Send, row[0]);
        EXPECT_EQ(api_.TWSend(handle, "abc", 3), row[1]) << "provider code " << row[0];
    }
    // One provider call per row: the table's 19 rows give 19 recorded sends.
    EXPECT_EQ(calls_of(lpt_, "send").size(), std::size(table)) << "a failed send still went to the provider";
}

TEST_F(TwapiApiTest, RefusedStatusAndDeviceIdRequestsGiveTheTranslatedCodeOnce) {
    // A refused request ends the call with its translated code: the
    // provider's -5 becomes -4 like any other, is no "buffer too small", and
    // the request is not made a second time.
    int handle = open_local("P");
    struct Kind {
        const char* what;
        Request request;
        const char* call;
        std::function<int(void*, int*)> api;
    };
    const Kind kinds[] = {
        {"status", Request::Status, "status", [&](void* b, int* s) { return api_.TWGetStatus(handle, b, s); }},
        {"device ID", Request::DeviceId, "deviceid", [&](void* b, int* s) { return api_.TWGetDeviceID(1, "P", b, s); }},
    };
    // A subset of the send table; status and device-ID requests use the same translation.
    const int codes[][2] = {{-5, -4}, {-1, -5}, {-2, -3}, {-3, -6}, {-4, -5}};
    for (const Kind& k : kinds) {
        for (const auto& code : codes) {
            lpt_->set_request_result(k.request, code[0]);
            const std::size_t before = calls_of(lpt_, k.call).size();
            char buffer[64];
            int size = sizeof buffer;
            EXPECT_EQ(k.api(buffer, &size), code[1]) << k.what << ", provider code " << code[0];
            // The size stays 64 for every code, so a refused request never reports a needed buffer
            // size.
            EXPECT_EQ(size, static_cast<int>(sizeof buffer)) << k.what << ", provider code " << code[0];
            EXPECT_EQ(calls_of(lpt_, k.call).size(), before + 1) << k.what << ", provider code " << code[0];
        }
        lpt_->set_request_result(k.request, 0);
    }
}

TEST_F(TwapiApiTest, SendPassesTheRequestToTheChannelsProvider) {
    // open_local sets the connection to "LPT-" + name, so the recorded send carries "LPT-P" and
    // channel 3.
    int handle = open_local("P", 3);
    // With no result set, a send returns the data's length, so TWSend gives 5.
    EXPECT_EQ(api_.TWSend(handle, "hello", 5), 5);
    EXPECT_EQ(api_.TWSend(handle, "hi", 2), 2);
    auto sends = calls_of(lpt_, "send");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].data, "hello");
    EXPECT_EQ(sends[0].channel, 3);
    EXPECT_EQ(sends[0].connection, "LPT-P");
    EXPECT_GT(sends[0].request_id, 0);
    EXPECT_GT(sends[1].request_id, sends[0].request_id) << "every request takes a new id";
}

// Before TWInitialize, TWGetLocal gives -5 rather than the -13 other calls give. The provider
// counts only "UFName:P" as local, so "P" gives 0 and "Q" gives -5, which shows the name reaches
// the provider with the "UFName:" prefix.
TEST_F(TwapiApiTest, GetLocalAsksTheLocalPortProviderWithItsAddress) {
    EXPECT_EQ(api_.TWGetLocal("P"), -5) << "no local-port provider bound before TWInitialize";
    lpt_->set_local("UFName:P");
    ASSERT_EQ(api_.TWInitialize(), 0);
    EXPECT_EQ(api_.TWGetLocal("P"), 0);
    EXPECT_EQ(api_.TWGetLocal("Q"), -5);
    ASSERT_EQ(api_.TWRelease(), 0);
    EXPECT_EQ(api_.TWGetLocal("P"), -5) << "unbound again after the last release";
}

// Printer P has channels 1 and 2. Opening channel 1 twice yields two handles, and channel 3 gives
// -6. A closed handle then sends -7, closing it again still returns 0, and the next handle differs
// from both earlier ones.
TEST_F(TwapiApiTest, ChannelHandlesAreDistinctAndDieWithTheirChannel) {
    add_local_printer("P", {1, 2});
    ASSERT_EQ(api_.TWInitialize(), 0);
    int a = api_.TWOpenChannel(1, "P", 1);
    int b = api_.TWOpenChannel(1, "P", 1);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b) << "two channels on the same number are two records";
    EXPECT_EQ(api_.TWOpenChannel(1, "P", 3), -6);
    EXPECT_EQ(api_.TWCloseChannel(a), 0);
    EXPECT_EQ(api_.TWSend(a, "x", 1), -7);
    EXPECT_EQ(api_.TWSend(b, "x", 1), 1);
    EXPECT_EQ(api_.TWCloseChannel(a), 0) << "closing twice does nothing";
    int c = api_.TWOpenChannel(1, "P", 2);
    EXPECT_NE(c, a) << "a closed handle is not handed out again at once";
    EXPECT_NE(c, b);
}

}  // namespace
}  // namespace twtest
