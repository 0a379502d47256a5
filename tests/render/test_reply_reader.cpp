// Reading whole reply frames from a real pipe, however the bytes arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "render_fakes.h"
#include "reply_reader.h"
#include "standin_fixture.h"

namespace {

class ReplyReaderTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        host_ = std::make_unique<rendertest::FakeHost>(3);
        // The client opens the pipe only after WaitNamedPipeW reports an instance, and before the
        // host's Accept, so the host, set up on this same thread, already has a client to pair
        // with.
        ASSERT_TRUE(WaitNamedPipeW(host_->Name().c_str(), NMPWAIT_WAIT_FOREVER));
        client_ = CreateFileW(host_->Name().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(client_, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(host_->Accept());
    }
    void TearDown() override {
        // The client end is closed before the host is destroyed.
        if (client_ != INVALID_HANDLE_VALUE) CloseHandle(client_);
        host_.reset();
        StandinTest::TearDown();
    }
    std::unique_ptr<rendertest::FakeHost> host_;
    HANDLE client_ = INVALID_HANDLE_VALUE;
};

TEST_F(ReplyReaderTest, ReassemblesFramesWrittenInPieces) {
    // 1023 units, each outside ASCII, make a 2046-byte payload, the longest reply these tests
    // send.
    const std::u16string longest(1023, u'\x4E2D');
    // The empty reply between the others checks that a zero-length frame gives an empty text and
    // does not shift the frames after it.
    const std::u16string replies[] = {u"SUSS", u"", longest, u"DONE"};
    std::string stream;
    for (const auto& reply : replies) stream += bridge::EncodeReplyFrame(reply);
    // One byte per write, so reads see headers and payloads cut anywhere.
    std::thread writer([&] {
        for (char byte : stream) {
            if (!host_->WriteRaw(std::string(1, byte))) return;
            // Yielding after each byte lets the reader run between writes, so its reads return
            // headers and payloads split at any point.
            std::this_thread::yield();
        }
    });
    DuiLib::ReplyReader reader;
    for (const auto& expected : replies) {
        // The output starts as "stale", so a read that leaves it untouched fails the comparison,
        // above all for the empty reply.
        std::u16string reply = u"stale";
        EXPECT_TRUE(reader.Read(client_, &reply));
        EXPECT_EQ(reply, expected);
    }
    // The writer is joined before teardown closes the pipe it writes to.
    writer.join();
}

// A reply that comes long after its request (a page function showing a
// dialog, say) is waited for and read whole.
TEST_F(ReplyReaderTest, WaitsForAReplyThatComesLate) {
    std::thread writer([&] {
        // The 20 ms delay makes Read block on an empty pipe before any byte arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        host_->WriteRaw(bridge::EncodeReplyFrame(u"late"));
    });
    std::u16string reply;
    EXPECT_TRUE(DuiLib::ReplyReader().Read(client_, &reply));
    EXPECT_EQ(reply, u"late");
    writer.join();
}

// Frames that arrive together come out one per read, none lost.
TEST_F(ReplyReaderTest, KeepsWhatFollowsAFrameForTheNextRead) {
    // Everything is written at once, so one pipe read can hold several frames; the same reader
    // must keep the bytes after the first frame, and a fresh reader per read would lose them.
    const std::u16string replies[] = {u"first", std::u16string(1023, u'x'), u"", u"last"};
    std::string stream;
    for (const auto& reply : replies) stream += bridge::EncodeReplyFrame(reply);
    ASSERT_TRUE(host_->WriteRaw(stream));
    DuiLib::ReplyReader reader;
    for (const auto& expected : replies) {
        std::u16string reply;
        // ASSERT stops at the first bad frame, since every later comparison would be off by one.
        ASSERT_TRUE(reader.Read(client_, &reply));
        EXPECT_EQ(reply, expected);
    }
}

TEST_F(ReplyReaderTest, FailsOnBrokenStreams) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"header cut short", std::string("\x08\x00", 2)},
        {"payload cut short", bridge::EncodeReplyFrame(u"SUSS").substr(0, 7)},
        {"longer than any reply", std::string("\x00\x08\x00\x00", 4) + std::string(2048, 'x')},
        {"odd payload length", std::string("\x03\x00\x00\x00", 4) + "abc"},
    };
    for (const auto& c : cases) {
        // Each case needs its own pipe pair, because Close ends that stream for good.
        SetUp();
        ASSERT_TRUE(host_->WriteRaw(c.bytes));
        // Closing the host after the bytes gives the reader end-of-stream instead of a wait for
        // more.
        host_->Close();
        std::u16string reply;
        EXPECT_FALSE(DuiLib::ReplyReader().Read(client_, &reply)) << c.what;
        TearDown();
    }
    std::u16string reply;
    // Reading from an invalid handle fails as well.
    EXPECT_FALSE(DuiLib::ReplyReader().Read(INVALID_HANDLE_VALUE, &reply));
}

}  // namespace
