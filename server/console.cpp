#include "server/console.h"

#include <chrono>

namespace bv {

nlohmann::ordered_json toJSON(const ConsoleLine& line) {
    return nlohmann::ordered_json{{"seq", line.seq}, {"t", line.t}, {"k", line.k}, {"s", line.s}};
}

void Console::add(const std::string& kind, std::string text) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::lock_guard lock(mu_);
    ConsoleLine line{++seq_, now, kind, std::move(text)};
    for (const auto& q : subs_) q->offer(line);
    lines_.push_back(std::move(line));
    if (lines_.size() > kCutAbove) lines_.erase(lines_.begin(), lines_.end() - kKeep);
}

Console::Subscription Console::subscribe() {
    auto queue = std::make_shared<ConsoleQueue>(kQueueRoom);
    std::lock_guard lock(mu_);
    subs_.insert(queue);
    return {lines_, queue};
}

void Console::unsubscribe(const std::shared_ptr<ConsoleQueue>& queue) {
    std::lock_guard lock(mu_);
    subs_.erase(queue);
}

void Console::clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
}

std::vector<ConsoleLine> Console::lines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

}  // namespace bv
