/*
 * Puts a Bedrock server's world saving on hold and waits for the list of files that may be copied.
 * A console capture is installed before "save hold" is sent, so no reply is missed. Then "save
 * query" is repeated every tick until the finished line appears. The text after that line, or a
 * later line, is parsed as the file list. The loop ends on the list, the deadline or the server's
 * exit. The capture is removed on every path. On the deadline the result has no list but a second
 * field of true; on exit it has false.
 */
#include "bedrock/save_hold.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include <re2/re2.h>

#include "core/text.h"
#include "server/server.h"

namespace bv {

namespace {

// Both the capture queue's room and the most lines taken per wait.
constexpr size_t kCaptureRoom = 512;

// Strips one leading "[...]" stamp and the space after it.
std::string_view withoutStamp(std::string_view text) {
    static const RE2 stamp(R"(^\[[^\]]*\]\s*)");
    re2::StringPiece rest(text.data(), text.size());
    RE2::Consume(&rest, stamp);
    return trimSpace(std::string_view(rest.data(), rest.size()));
}

}  // namespace

SaveHoldTimings& saveHoldTimings() {
    static SaveHoldTimings timings;
    return timings;
}

// Example: "w/db/000005.ldb:1234, w/level.dat:567" gives two keys with their lengths. The split is
// on the last ':' in each piece, so a drive letter in a key survives. A piece without a colon, or
// a length that is not plain digits, rejects the whole line.
std::optional<SaveList> parseBedrockSaveList(std::string_view text) {
    text = withoutStamp(text);
    SaveList out;
    bool world = false;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(", ", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        const size_t colon = piece.rfind(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        const std::string_view digits = trimSpace(piece.substr(colon + 1));
        std::int64_t length = 0;
        const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
        if (digits.empty() || ec != std::errc() || stop != digits.data() + digits.size() || length < 0)
            return std::nullopt;
        std::string key(trimSpace(piece.substr(0, colon)));
        std::replace(key.begin(), key.end(), '\\', '/');
        // A list only counts as a save listing if at least one key is under a db folder or is
        // level.dat.
        world = world || key.find("/db/") != std::string::npos || key.ends_with("level.dat");
        out[std::move(key)] = length;
        // Past the last piece, start lands beyond the end and the loop stops. Text ending in ", "
        // instead yields an empty last piece and is rejected.
        start = end + 2;
    }
    if (!world) return std::nullopt;
    return out;
}

SaveHold bedrockSaveHold(Server& server) {
    static const RE2 finished(R"(Data has been saved\. Files are now ready to be copied\.\s*(.*)$)");
    // Copied once, so a change to the shared timings does not affect a wait already running.
    const SaveHoldTimings timings = saveHoldTimings();
    auto capture = std::make_shared<ConsoleQueue>(kCaptureRoom);
    server.setOutputCapture(capture);
    const auto exited = server.exitSignal();
    server.setBusyText("백업 준비 중 (월드 저장 기다리는 중)");
    (void)server.Send("save hold");
    server.sys("월드 저장이 끝나기를 기다립니다…");

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timings.deadline;
    auto nextTick = Clock::now() + timings.tick;
    bool saved = false;
    SaveHold result;
    std::vector<ConsoleLinePtr> lines;
    for (bool done = false; !done;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            server.errf("저장 완료 메시지를 받지 못했습니다. 저장을 멈춘 상태로 백업을 계속합니다");
            result = {std::nullopt, true};
            break;
        }
        if (!exited || exited->closed()) {
            server.sys("서버가 꺼져서 저장된 월드로 백업합니다");
            result = {std::nullopt, false};
            break;
        }
        if (now >= nextTick) {
            // The query is only repeated until the finished line has been seen.
            if (!saved) server.sendQuiet("save query");
            nextTick = now + timings.tick;
        }
        lines.clear();
        // Short waits, so that the server's exit is noticed soon.
        capture->take(lines, kCaptureRoom, 1, std::min({nextTick, deadline, now + std::chrono::milliseconds(100)}));
        for (const auto& line : lines) {
            std::string text = line->s;
            if (!saved) {
                std::string rest;
                // Lines before the finished line are ignored. After it, the rest of that same line
                // is tried first, then later lines.
                if (!RE2::PartialMatch(line->s, finished, &rest)) continue;
                saved = true;
                text = rest;
            }
            if (auto files = parseBedrockSaveList(text)) {
                server.sys("월드 저장 완료, 백업을 시작합니다");
                result = {std::move(files), true};
                done = true;
                break;
            }
        }
    }
    server.setOutputCapture(nullptr);
    return result;
}

}  // namespace bv
