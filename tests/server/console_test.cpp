/*
 * Exercises Console as a numbered, size-bounded line buffer together with the per-viewer
 * ConsoleQueue it feeds. add stamps each line with a sequence number that clear never resets,
 * trims old lines once the count or byte bounds are passed, and offers the shared line to every
 * subscribed queue without waiting. subscribe hands out the current backlog plus a queue, and
 * follow does the same through a handle whose release unsubscribes. The backlog and the queue
 * together must hold each line exactly once. ConsoleQueue::take appends up to a maximum and waits
 * until a wanted count or a deadline.
 */
#include "server/console.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

namespace bv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<int64_t> seqs(const std::vector<ConsoleLine>& lines) {
    std::vector<int64_t> out;
    for (const auto& l : lines) out.push_back(l.seq);
    return out;
}

std::vector<int64_t> seqs(const std::vector<ConsoleLinePtr>& lines) {
    std::vector<int64_t> out;
    for (const auto& l : lines) out.push_back(l->seq);
    return out;
}

// A wanted count of 0 with a deadline of now takes whatever is queued, with no wait.
std::vector<ConsoleLine> drain(ConsoleQueue& queue) {
    std::vector<ConsoleLinePtr> taken;
    queue.take(taken, SIZE_MAX, 0, Clock::now());
    std::vector<ConsoleLine> out;
    for (const auto& l : taken) out.push_back(*l);
    return out;
}

// Only the sequence number matters to the queue tests.
ConsoleLinePtr line(int64_t seq) { return std::make_shared<const ConsoleLine>(ConsoleLine{seq, 0, "out", ""}); }

// The 4001st line trims to the newest 3000, seq 1002 to 4001 (4001 - 3000 + 1 = 1002); the next
// add trims nothing, giving 3001 lines.
TEST(Console, CutsPast4000ToTheNewest3000AndNeverReusesNumbers) {
    Console console;
    for (int i = 1; i <= 4000; ++i) console.add("out", "line " + std::to_string(i));
    EXPECT_EQ(console.lines().size(), 4000u) << "4000 lines are still within the limit";

    console.add("sys", "line 4001");
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 3000u);
    EXPECT_EQ(lines.front().seq, 1002);
    EXPECT_EQ(lines.front().s, "line 1002");
    EXPECT_EQ(lines.back().seq, 4001);
    EXPECT_EQ(lines.back().k, "sys");

    console.add("err", "line 4002");
    lines = console.lines();
    ASSERT_EQ(lines.size(), 3001u);
    EXPECT_EQ(lines.front().seq, 1002);
    EXPECT_EQ(lines.back().seq, 4002);

    console.clear();
    EXPECT_TRUE(console.lines().empty());
    console.add("cmd", "list");
    // After clear, numbering goes on from 4003, not from 1.
    EXPECT_EQ(seqs(console.lines()), std::vector<int64_t>{4003});
}

size_t bytesHeld(const Console& console) {
    size_t n = 0;
    for (const auto& l : console.lines()) n += l.s.size();
    return n;
}

TEST(Console, LongLinesAreCutAtACharacterAndTheBufferHoldsBoundedBytes) {
    Console console;
    // 100 KiB of 'x' is cut to kMaxLineBytes including the 3-byte UTF-8 ellipsis mark.
    console.add("out", std::string(100 * 1024, 'x'));
    console.add("out", [] {
        std::string korean;
        // Each "가" is 3 bytes in UTF-8, so 7000 of them make 21000 bytes, which have to be cut.
        for (int i = 0; i < 7000; ++i) korean += "가";
        return korean;
    }());
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string mark = "…";
    for (const auto& l : lines) {
        EXPECT_LE(l.s.size(), Console::kMaxLineBytes);
        EXPECT_TRUE(l.s.ends_with(mark)) << l.s.substr(l.s.size() - 8);
    }
    EXPECT_EQ(lines[0].s, std::string(Console::kMaxLineBytes - mark.size(), 'x') + mark);
    // The cut falls between whole characters, so the kept prefix is a multiple of 3 bytes.
    EXPECT_EQ((lines[1].s.size() - mark.size()) % 3, 0u) << "no half character before the mark";
    EXPECT_TRUE(lines[1].s.starts_with("가가가"));

    // 64 MiB of output in long lines: the buffer keeps only the newest part,
    // in order, ending with the last line.
    for (int i = 0; i < 4000; ++i) console.add("out", std::to_string(i) + std::string(16 * 1024, 'y'));
    EXPECT_LE(bytesHeld(console), Console::kMaxBytes);
    EXPECT_GE(bytesHeld(console), Console::kMaxBytes / 2);
    lines = console.lines();
    // 4000 lines after the two long ones end at seq 4002.
    EXPECT_EQ(lines.back().seq, 4002);
    // Trimming only removes from the front, so the kept sequence numbers stay contiguous.
    for (size_t i = 1; i < lines.size(); ++i) ASSERT_EQ(lines[i].seq, lines[i - 1].seq + 1);
}

TEST(Console, ViewersShareTheBufferedLinesInsteadOfCopyingThem) {
    Console console;
    for (int i = 0; i < 10; ++i) console.add("out", std::string(1000, 'z'));
    auto one = console.subscribe();
    auto two = console.follow();
    ASSERT_EQ(one.backlog.size(), 10u);
    ASSERT_EQ(two->backlog.size(), 10u);
    // The same pointers in both backlogs show the lines are shared, not copied, for each viewer.
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(one.backlog[i].get(), two->backlog[i].get());
}

TEST(Console, LineJsonAndTimes) {
    Console console;
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    console.add("out", "<b>&");
    const ConsoleLine line = console.lines().at(0);
    EXPECT_GE(line.t, before);
    // The time is wall-clock milliseconds at add, allowed 5 seconds of slack.
    EXPECT_LE(line.t, before + 5000);
    // Fields come in the order seq, t, k, s, and this encoding leaves < and & as they are.
    EXPECT_EQ(toJSON(line).dump(), fmt::format(R"({{"seq":1,"t":{},"k":"out","s":"<b>&"}})", line.t));
}

TEST(Console, BacklogAndLiveLinesMeetWithoutGapOrOverlap) {
    for (int round = 0; round < 20; ++round) {
        Console console;
        constexpr int kLines = 600;  // below the queue's room, so nothing is dropped
        std::jthread writer([&] {
            for (int i = 1; i <= kLines; ++i) console.add("out", std::to_string(i));
        });
        // The subscribe lands at a different point of the writer's run in each round, 0 to 950
        // microseconds in.
        std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
        auto sub = console.subscribe();
        writer.join();
        auto all = seqs(sub.backlog);
        // The backlog and the queued lines together must be exactly 1 to 600 in order, with no
        // line missed or doubled.
        for (const auto& l : drain(*sub.queue)) all.push_back(l.seq);
        ASSERT_EQ(all.size(), static_cast<size_t>(kLines)) << "round " << round;
        for (int i = 0; i < kLines; ++i) ASSERT_EQ(all[i], i + 1) << "round " << round;
    }
}

TEST(Console, FullQueueDropsNewLinesAndUnsubscribedQueueGetsNothing) {
    Console console;
    auto idle = console.subscribe();  // never read
    auto other = console.subscribe();
    const auto start = Clock::now();
    for (int i = 1; i <= 5000; ++i) console.add("out", "x");
    EXPECT_LT(Clock::now() - start, 2s) << "adding never waits for a viewer";
    // A full queue keeps its first lines; here the kept lines end at seq 1024, the queue's room.
    EXPECT_EQ(idle.queue->size(), Console::kQueueRoom);
    const auto kept = drain(*idle.queue);
    EXPECT_EQ(kept.front().seq, 1);
    EXPECT_EQ(kept.back().seq, 1024) << "the oldest lines stay, later ones are dropped";

    EXPECT_EQ(console.subscriberCount(), 2u);
    console.unsubscribe(idle.queue);
    drain(*other.queue);
    console.add("out", "after");
    EXPECT_EQ(idle.queue->size(), 0u);
    EXPECT_EQ(seqs(drain(*other.queue)), std::vector<int64_t>{5001});
    EXPECT_EQ(console.subscriberCount(), 1u);
}

TEST(Console, FollowerEndsItsSubscriptionAndMayOutliveTheConsole) {
    auto console = std::make_unique<Console>();
    console->add("out", "old");
    auto follower = console->follow();
    EXPECT_EQ(seqs(follower->backlog), std::vector<int64_t>{1});
    console->add("out", "new");
    EXPECT_EQ(seqs(drain(*follower->queue)), std::vector<int64_t>{2});

    auto second = console->follow();
    EXPECT_EQ(console->subscriberCount(), 2u);
    // Releasing a follow handle unsubscribes it.
    second.reset();
    EXPECT_EQ(console->subscriberCount(), 1u);

    console.reset();   // the server was deleted while a viewer still follows it
    // Releasing the follower after its console is gone must still work.
    follower.reset();  // and the viewer leaves afterwards
}

TEST(ConsoleQueue, TakeWaitsForTheWantedCountOrTheDeadline) {
    // A queue with room for 1024 lines.
    ConsoleQueue queue(1024);
    std::vector<ConsoleLinePtr> out;

    auto start = Clock::now();
    // The arguments are the output, the maximum, the wanted count and the deadline; with nothing
    // offered it waits until the deadline and returns 0.
    EXPECT_EQ(queue.take(out, 10, 5, start + 60ms), 0u);
    EXPECT_GE(Clock::now() - start, 60ms);

    std::jthread writer([&] {
        for (int i = 1; i <= 3; ++i) {
            std::this_thread::sleep_for(20ms);
            queue.offer(line(i));
        }
    });
    start = Clock::now();
    // One line arrives every 20 ms, so the wanted count of 3 is met after about 60 ms, well before
    // the deadline.
    EXPECT_EQ(queue.take(out, 10, 3, start + 5s), 3u);
    EXPECT_LT(Clock::now() - start, 2s) << "woken once the wanted count is there";
    writer.join();

    for (int i = 4; i <= 8; ++i) queue.offer(line(i));
    // With 5 queued and a maximum of 2 it returns at once though 100 are wanted, and take appends
    // to out instead of clearing it.
    EXPECT_EQ(queue.take(out, 2, 100, Clock::now() + 5s), 2u) << "never more than max, no wait once max is there";
    std::vector<int64_t> taken;
    for (const auto& l : out) taken.push_back(l->seq);
    EXPECT_EQ(taken, (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(queue.size(), 3u);
}

}  // namespace
}  // namespace bv
