/*
 * Keeps a bounded in-memory log of one server's console and sends each new line to subscriber
 * queues. Console::Core holds the lines, their byte total, the sequence counter and the
 * subscribers under one mutex. It is shared by pointer, so a Follower keeps it alive after the
 * Console is gone. add caps the text, numbers the line, offers it to every queue, appends it and
 * trims old lines. subscribe takes the backlog and registers the queue in one locked step, so each
 * later line reaches the queue and none falls between backlog and queue.
 */
#include "server/console.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace bv {

// Short keys: seq is the line number, t the time in milliseconds, k the kind and s the text.
nlohmann::ordered_json toJSON(const ConsoleLine& line) {
    return nlohmann::ordered_json{{"seq", line.seq}, {"t", line.t}, {"k", line.k}, {"s", line.s}};
}

// ---------------------------------------------------------------- queue

bool ConsoleQueue::offer(const ConsoleLinePtr& line) {
    // A full queue refuses the line and returns false. add ignores that, so a slow subscriber
    // silently misses lines. The waiting take is woken only once its threshold is reached, and the
    // notify happens after unlocking.
    std::unique_lock lock(mu_);
    if (items_.size() >= room_) return false;
    items_.push_back(line);
    const bool wake = want_ != 0 && items_.size() >= want_;
    if (wake) want_ = 0;
    lock.unlock();
    if (wake) ready_.notify_one();
    return true;
}

// want is clamped to max and to the queue's room, so a waiter asks for at most what it can take
// and the queue can hold. For example, room 256, max 50 and want 1000 give 50.
size_t ConsoleQueue::take(std::vector<ConsoleLinePtr>& out, size_t max, size_t want, Clock::time_point deadline) {
    want = std::min({want, max, room_});
    std::unique_lock lock(mu_);
    // The loop rechecks the count after each wakeup. On timeout it stops and returns whatever is
    // queued, possibly 0 lines.
    while (items_.size() < want) {
        want_ = want;
        if (ready_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    want_ = 0;
    // At most max lines move out in arrival order, and the rest stay for the next take.
    const size_t n = std::min(max, items_.size());
    const auto end = items_.begin() + static_cast<std::ptrdiff_t>(n);
    out.insert(out.end(), std::make_move_iterator(items_.begin()), std::make_move_iterator(end));
    items_.erase(items_.begin(), end);
    return n;
}

size_t ConsoleQueue::size() const {
    std::lock_guard lock(mu_);
    return items_.size();
}

// -------------------------------------------------------------- console

// Shared with followers, so a viewer that outlives its server can still
// unsubscribe safely.
struct Console::Core {
    std::mutex mu;
    std::vector<ConsoleLinePtr> lines;
    // Kept equal to the sum of the text sizes in lines; add and clear update it with every change.
    size_t bytes = 0;  // of the lines' text
    // The number of the last line added. clear does not reset it, so numbers only grow.
    int64_t seq = 0;

    // Needs mu to be held by the caller. It copies each line by value.
    std::vector<ConsoleLine> copy() const {
        std::vector<ConsoleLine> out;
        out.reserve(lines.size());
        for (const auto& line : lines) out.push_back(*line);
        return out;
    }
    std::set<std::shared_ptr<ConsoleQueue>> subs;
};

Console::Console() : core_(std::make_shared<Core>()) {}

namespace {

// The text cut to at most kMaxLineBytes, ending with "…" when cut, never
// inside a UTF-8 sequence.
void capLine(std::string& text) {
    // kMark is counted in bytes, so the cut text plus the mark is exactly kMaxLineBytes at most.
    // text[keep] is the first byte dropped: while it is a UTF-8 continuation byte (10xxxxxx), the
    // cut moves back to the character's lead byte, dropping the whole character. shrink_to_fit
    // then releases the memory of the long original.
    if (text.size() <= Console::kMaxLineBytes) return;
    constexpr std::string_view kMark = "…";
    size_t keep = Console::kMaxLineBytes - kMark.size();
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    text.resize(keep);
    text += kMark;
    text.shrink_to_fit();
}

}  // namespace

void Console::add(const std::string& kind, std::string text) {
    Core& c = *core_;
    std::lock_guard lock(c.mu);
    // Taken under the lock so that times never go backwards along the numbers.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Capping comes before the byte count, so bytes tracks only the stored text.
    capLine(text);
    c.bytes += text.size();
    // Numbers start at 1. Every queue and the log share this one immutable line.
    auto line = std::make_shared<const ConsoleLine>(ConsoleLine{++c.seq, now, kind, std::move(text)});
    for (const auto& q : c.subs) q->offer(line);
    c.lines.push_back(std::move(line));
    // Cutting well below the limits means a cut runs once in many lines.
    size_t drop = 0;
    // More than kCutAbove lines drops the oldest down to kKeep. Too many bytes drops the oldest
    // until at most three quarters of kMaxBytes remain, and the larger of the two drops wins.
    // kMaxBytes / 4 * 3 divides first, so the product cannot overflow.
    if (c.lines.size() > kCutAbove) drop = c.lines.size() - kKeep;
    if (c.bytes > kMaxBytes) {
        size_t left = c.bytes;
        size_t n = 0;
        while (n < c.lines.size() && left > kMaxBytes / 4 * 3) left -= c.lines[n++]->s.size();
        drop = std::max(drop, n);
    }
    if (drop == 0) return;
    // Subtracts the dropped lines' sizes before erasing them, which keeps bytes in step with
    // lines.
    for (size_t i = 0; i < drop; ++i) c.bytes -= c.lines[i]->s.size();
    c.lines.erase(c.lines.begin(), c.lines.begin() + static_cast<std::ptrdiff_t>(drop));
}

Console::Subscription Console::subscribe() {
    auto queue = std::make_shared<ConsoleQueue>(kQueueRoom);
    // The queue is registered and the backlog taken under the same lock as add. A line therefore
    // lands either in the backlog or in the queue, never in both or neither.
    std::lock_guard lock(core_->mu);
    core_->subs.insert(queue);
    return {core_->lines, queue};
}

void Console::unsubscribe(const std::shared_ptr<ConsoleQueue>& queue) {
    std::lock_guard lock(core_->mu);
    core_->subs.erase(queue);
}

std::unique_ptr<Console::Follower> Console::follow() {
    auto sub = subscribe();
    // The Follower holds its own pointer to the core, so its destructor can unregister even after
    // the Console is destroyed.
    std::unique_ptr<Follower> follower(new Follower(core_));
    follower->backlog = std::move(sub.backlog);
    follower->queue = std::move(sub.queue);
    return follower;
}

Console::Follower::~Follower() {
    std::lock_guard lock(core_->mu);
    core_->subs.erase(queue);
}

// Only the log is emptied: seq keeps counting, and lines already in subscriber queues stay there.
void Console::clear() {
    std::lock_guard lock(core_->mu);
    core_->lines.clear();
    core_->bytes = 0;
}

std::vector<ConsoleLine> Console::lines() const {
    std::lock_guard lock(core_->mu);
    return core_->copy();
}

size_t Console::subscriberCount() const {
    std::lock_guard lock(core_->mu);
    return core_->subs.size();
}

// Locks the core and then each queue, in the same order add uses when it offers lines, so the two
// cannot deadlock.
std::vector<size_t> Console::queueSizes() const {
    std::lock_guard lock(core_->mu);
    std::vector<size_t> sizes;
    for (const auto& q : core_->subs) sizes.push_back(q->size());
    return sizes;
}

}  // namespace bv
