// The reader thread's body and the parser that turns a Java server's output
// into state: ready, players online, world saved, and a diagnosis of the
// usual reasons a start fails.
#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <re2/re2.h>
#include <re2/set.h>

#include "core/text.h"
#include "server/bedrock_output.h"
#include "server/output.h"
#include "server/server.h"

namespace bv {

namespace {

// Size of each read from the pipe; a line may span several reads and is stitched together in
// pending.
constexpr size_t kReadBuffer = 64 * 1024;
// A process that never ends its line would otherwise grow the pending piece
// without bound; past this size the piece is taken as a line of its own.
constexpr size_t kLongestPiece = 4 * 1024 * 1024;

// The text of one output piece as the console shows it: only the last
// redraw of a line rewritten with carriage returns, cleaned.
std::string pieceText(std::string_view piece) {
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
    // Keeps only the text after the last carriage return: "10%\r55%\r100%" becomes "100%".
    if (const size_t cr = piece.rfind('\r'); cr != std::string_view::npos) piece.remove_prefix(cr + 1);
    return cleanLine(piece);
}

// Where to cut an over-long piece (at least kLongestPiece bytes) so that no
// UTF-8 character is split.
size_t cutPoint(std::string_view piece) {
    // Steps back over at most three UTF-8 continuation bytes, so a character that straddles the
    // limit moves whole into the next piece; for example, a three-byte character starting one byte
    // before the limit gives a cut one byte earlier.
    size_t cut = kLongestPiece;
    const auto continues = [&](size_t i) { return (static_cast<unsigned char>(piece[i]) & 0xC0) == 0x80; };
    for (int back = 0; back < 3 && cut < piece.size() && continues(cut); ++back) --cut;
    return cut;
}

// Each value indexes kPatterns and the Hits bitset, so the order here and in kPatterns must stay
// the same.
enum Rule : int {
    kSaved,
    kReady,
    kLoggedIn,
    kJoined,
    kLeft,
    kList,
    kPortInUse,
    kEula,
    kClassVersion,
    kJavaRequired,
    kVmOption,
    kHeap,
    kOutOfMemory,
    kMods,
    kRuleCount
};

// Java 8 and later sorts case-insensitively by way of (?i); the player patterns capture the name
// in group 1, and the list pattern captures count, max and the trailing names.
constexpr std::array<const char*, kRuleCount> kPatterns = {
    R"(: Saved the (?:game|world)\s*$)",
    R"(Done \(\d+[.,]?\d*s\)!)",
    R"((?:^|[\s:])([A-Za-z0-9_.*]{1,20})\[/[^ ]*\] logged in with entity id)",
    R"(: ([A-Za-z0-9_.*]{1,20}) joined the game$)",
    R"(: ([A-Za-z0-9_.*]{1,20}) (?:left the game|lost connection:))",
    R"(There are (\d+) ?(?:of a max of|out of maximum|/) ?(\d+) players online[.:]?\s*(.*)$)",
    R"((?i)FAILED TO BIND TO PORT|Address already in use)",
    R"((?i)You need to agree to the EULA)",
    R"(UnsupportedClassVersionError|compiled by a more recent version of the Java Runtime \(class file version (\d+))",
    R"((?i)requires (?:running the server with )?Java (\d+)|Java (\d+) or (?:above|newer|later) is required)",
    R"(Unrecognized VM option '([^']+)'|Unrecognized option: (\S+))",
    R"(Could not reserve enough space for|Invalid (?:maximum|initial) heap size)",
    R"(java\.lang\.OutOfMemoryError)",
    R"((?i)(Mod .* requires|Incompatible mods? found|Missing or unsupported mandatory dependencies|Found duplicate mods|ModResolutionException))",
};

using Hits = std::bitset<kRuleCount>;

// Every pattern on its own (for the captures) and all of them in one set, so
// that the usual line, which matches none, costs a single pass.
struct Patterns {
    std::array<std::unique_ptr<RE2>, kRuleCount> rule;
    // The set only tells which patterns matched; captures come from the matching entry in rule.
    RE2::Set any{RE2::Options(), RE2::UNANCHORED};
    // The version on its own: the usual launcher line names the error class
    // first, where the leftmost match would stop without the number.
    RE2 classFileVersion{R"(compiled by a more recent version of the Java Runtime \(class file version (\d+))"};
    // False if the set failed to compile, in which case match always falls back to testing each
    // pattern.
    bool setReady = false;

    Patterns() {
        for (int i = 0; i < kRuleCount; ++i) {
            rule[i] = std::make_unique<RE2>(kPatterns[i]);
            any.Add(kPatterns[i], nullptr);
        }
        setReady = any.Compile();
    }

    // Which patterns match the line.
    Hits match(std::string_view line) const {
        std::vector<int> found;
        RE2::Set::ErrorInfo info{};
        Hits hits;
        // Match returns false both on no match and on an error, so a false result is trusted only
        // when info reports no error.
        if (setReady && (any.Match(line, &found, &info) || info.kind == RE2::Set::kNoError)) {
            for (int i : found) hits.set(static_cast<size_t>(i));
            return hits;
        }
        // The set could not decide (out of memory on a huge line): one by one.
        for (int i = 0; i < kRuleCount; ++i) hits.set(static_cast<size_t>(i), RE2::PartialMatch(line, *rule[i]));
        return hits;
    }

    // Forwards capture targets to the single pattern r, which is used after match has shown a hit
    // to extract the groups.
    template <class... Groups>
    bool partial(Rule r, std::string_view line, Groups*... groups) const {
        return RE2::PartialMatch(line, *rule[r], groups...);
    }
};

const Patterns& patterns() {
    // Compiled once, on first use, and shared by every caller afterwards.
    static const Patterns p;
    return p;
}

std::optional<int> number(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, trailing characters and values out of int range: "12" gives 12, while
    // "12a" and "" give nothing.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The names of a `list` answer: "a, b (AFK), c".
std::vector<std::string> listedNames(std::string_view names) {
    std::vector<std::string> out;
    while (true) {
        const size_t comma = names.find(',');
        std::string_view item = trimSpace(names.substr(0, comma));
        // Cuts at the first space, tab or parenthesis, so "b (AFK)" gives "b"; a cut at position 0
        // is ignored, so "(x)" stays whole.
        if (const size_t cut = item.find_first_of(" \t("); cut != std::string_view::npos && cut > 0)
            item = item.substr(0, cut);
        if (!item.empty()) out.emplace_back(item);
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
    }
    return out;
}

std::string firstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

// Returns true when the table changed. Lines are tried as login, join, leave, then list answer,
// and the first kind that both hit and captured decides.
bool updatePlayers(PlayerTable& players, std::string_view line, Hits hits, std::chrono::system_clock::time_point now) {
    const Patterns& p = patterns();
    std::string name;
    if (hits[kLoggedIn] && p.partial(kLoggedIn, line, &name)) {
        // A repeated login or join keeps a single entry and moves its time to now.
        players[name] = now;
        return true;
    }
    if (hits[kJoined] && p.partial(kJoined, line, &name)) {
        players[name] = now;
        return true;
    }
    // Leaving a name that is not in the table reports no change.
    if (hits[kLeft] && p.partial(kLeft, line, &name)) return players.erase(name) > 0;

    std::string count, max, names;
    if (!hits[kList] || !p.partial(kList, line, &count, &max, &names)) return false;
    // A zero or unreadable count empties the table.
    if (number(count).value_or(0) == 0) {
        players.clear();
        return true;
    }
    // A nonzero count with no names, as some servers print, leaves the table as it was.
    if (trimSpace(names).empty()) return false;
    PlayerTable rebuilt;
    for (auto& listed : listedNames(names)) {
        const auto old = players.find(listed);
        // Names already known keep their original time; only new names get now.
        rebuilt[std::move(listed)] = old != players.end() ? old->second : now;
    }
    players = std::move(rebuilt);
    return true;
}

// The first matching problem wins, in this fixed order; Java-version and mod-conflict lines count
// only while the server is starting.
std::optional<std::string> diagnosis(std::string_view line, Hits hits, bool starting, int port) {
    const Patterns& p = patterns();
    if (hits[kPortInUse]) return fmt::format("포트 {}번을 이미 다른 프로그램이 쓰고 있습니다", port);
    if (hits[kEula]) return "Minecraft EULA에 동의해야 서버를 열 수 있습니다 (실행 설정 탭)";
    if (hits[kClassVersion]) {
        std::string text = "Java 버전이 맞지 않습니다";
        std::string version;
        if (RE2::PartialMatch(line, p.classFileVersion, &version))
            if (const auto v = number(version)) text += fmt::format(" (Java {} 이상 필요)", *v - 44);
        return text + ". 실행 설정 탭에서 Java 버전을 바꿔 주세요";
    }
    std::string a, b;
    if (starting && hits[kJavaRequired] && p.partial(kJavaRequired, line, &a, &b))
        return "이 서버는 Java " + firstNonEmpty(a, b) + " 이상이 필요합니다. 실행 설정 탭에서 Java 버전을 바꿔 주세요";
    // The option comes from whichever of the two alternatives matched, so a or b is empty.
    if (hits[kVmOption] && p.partial(kVmOption, line, &a, &b))
        return "Java가 모르는 실행 옵션이 있어 시작하지 못했습니다: " + firstNonEmpty(a, b) +
               ". 실행 설정 탭의 고급 설정에서 추가 JVM 인수를 확인해 주세요";
    if (hits[kHeap]) return "설정한 메모리를 확보하지 못했습니다. 실행 설정 탭에서 최대 메모리를 줄여 주세요";
    if (hits[kOutOfMemory]) return "메모리(RAM)가 부족합니다. 실행 설정 탭에서 최대 메모리를 늘려 주세요";
    if (starting && hits[kMods])
        return "모드 호환성 문제로 시작하지 못했습니다. 콘솔에서 어떤 모드가 문제인지 확인하세요";
    return std::nullopt;
}

}  // namespace

// Public entry points that run the full pattern match themselves, for callers outside the reader
// thread.
bool applyPlayerLine(PlayerTable& players, std::string_view line, std::chrono::system_clock::time_point now) {
    return updatePlayers(players, line, patterns().match(line), now);
}

std::optional<std::string> diagnoseLine(std::string_view line, bool starting, int port) {
    return diagnosis(line, patterns().match(line), starting, port);
}

// Reads until the pipe fails or reaches end of file, hands each LF-terminated piece to handle, and
// keeps the unfinished tail in pending between reads.
void Server::readOutput(platform::PipeReader& reader) {
    std::vector<char> buffer(kReadBuffer);
    std::string pending;  // the start of a line whose LF has not come yet
    const auto handle = [this](std::string_view piece) {
        std::string text = pieceText(piece);
        if (text.empty()) return;
        console_.add("out", text);
        parseLine(text);
    };
    while (true) {
        const auto got = reader.read(std::span<char>(buffer));
        if (!got || *got == 0) break;
        std::string_view chunk(buffer.data(), *got);
        for (size_t lf; (lf = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(lf + 1)) {
            // With nothing pending, the piece is handled straight from the buffer without copying.
            if (pending.empty()) {
                handle(chunk.substr(0, lf + 1));
            } else {
                pending.append(chunk.substr(0, lf + 1));
                handle(pending);
                pending.clear();
            }
        }
        // Whatever follows the last LF waits for the next read.
        pending.append(chunk);
        // A pending piece of 5 MiB is handled as a first piece of about 4 MiB, ending at a
        // character boundary, and the rest stays pending.
        while (pending.size() >= kLongestPiece) {
            const size_t cut = cutPoint(pending);
            handle(std::string_view(pending).substr(0, cut));
            pending.erase(0, cut);
        }
    }
    // Output that ends without a final LF is still handled once the pipe closes.
    if (!pending.empty()) handle(pending);
}

namespace {

using News = std::vector<std::pair<ServerNews, std::string>>;

// Who came and who went between two looks at the table.
void addComings(const PlayerTable& before, const PlayerTable& after, News& news) {
    // Names present only after are joins, and names present only before are leaves; a name in both
    // produces no news.
    for (const auto& [name, since] : after)
        if (!before.contains(name)) news.emplace_back(ServerNews::PlayerJoined, name);
    for (const auto& [name, since] : before)
        if (!after.contains(name)) news.emplace_back(ServerNews::PlayerLeft, name);
}

}  // namespace

void Server::parseLine(const std::string& line) {
    // Hints are checked for every line, for both Java and Bedrock servers.
    netHint(line);
    if (isBedrock()) return parseBedrockLine(line);

    const Hits hits = patterns().match(line);
    // Most lines match nothing and return here without taking the lock.
    if (hits.none()) return;

    bool changed = false;
    std::vector<std::shared_ptr<OneShot>> saved;
    News news;
    {
        std::lock_guard lock(mu_);
        // Every waiter from waitSaved is taken at once; they are closed after the lock is
        // released.
        if (hits[kSaved]) saved.swap(saveWait_);

        // Only a starting server becomes running; a later repeat of the ready line changes
        // nothing.
        if (status_ == status::kStarting && hits[kReady]) {
            status_ = status::kRunning;
            // Keeps only the last ten crash times once the server has come up.
            if (crashTimes_.size() > 10) crashTimes_.erase(crashTimes_.begin(), crashTimes_.end() - 10);
            // Reading crashRestart_ also resets it, so a crash restart is reported as Restarted
            // only once.
            news.emplace_back(std::exchange(crashRestart_, false) ? ServerNews::Restarted : ServerNews::Started, "");
            changed = true;
        }

        // The copy lets addComings report exactly who came and went on this line.
        const PlayerTable before = players_;
        if (updatePlayers(players_, line, hits, std::chrono::system_clock::now())) {
            addComings(before, players_, news);
            changed = true;
        }
        // The newest diagnosis replaces any earlier lastError_.
        if (auto found = diagnosis(line, hits, status_ == status::kStarting, cfg_.port)) {
            lastError_ = std::move(*found);
            changed = true;
        }
    }
    // Signals, publish and news all run after the lock is released, with waiters woken first.
    for (const auto& signal : saved) signal->close();
    if (changed) publish();
    for (const auto& [what, detail] : news) tell(what, detail);
}

void Server::parseBedrockLine(const std::string& line) {
    bool changed = false;
    BedrockPlayerChange players;
    std::filesystem::path folder;
    News news;
    {
        std::lock_guard lock(mu_);
        // While a capture is active, each Bedrock line is offered to it under the lock.
        if (bdsCapture_) bdsCapture_->offer(std::make_shared<const ConsoleLine>(ConsoleLine{.k = "out", .s = line}));
        if (status_ == status::kStarting && isBedrockReadyLine(line)) {
            status_ = status::kRunning;
            if (crashTimes_.size() > 10) crashTimes_.erase(crashTimes_.begin(), crashTimes_.end() - 10);
            news.emplace_back(std::exchange(crashRestart_, false) ? ServerNews::Restarted : ServerNews::Started, "");
            changed = true;
        }
        const PlayerTable before = players_;
        players = applyBedrockPlayerLine(players_, listCapture_, line, std::chrono::system_clock::now());
        if (players.changed) addComings(before, players_, news);
        changed = players.changed || changed;
        if (auto found = diagnoseBedrockLine(line, status_ == status::kStarting, cfg_.port)) {
            lastError_ = std::move(*found);
            changed = true;
        }
        // The folder is read under the lock, so rememberPlayer can run after the lock is released.
        if (!players.joinedXuid.empty()) folder = dirLocked();
    }
    if (!players.joinedXuid.empty()) rememberPlayer(folder, players.joinedXuid, players.joinedName);
    if (changed) publish();
    for (const auto& [what, detail] : news) tell(what, detail);
}

std::shared_ptr<OneShot> Server::waitSaved() {
    // parseLine closes this signal, together with every other pending one, at the next line that
    // matches the saved pattern.
    auto signal = std::make_shared<OneShot>();
    std::lock_guard lock(mu_);
    saveWait_.push_back(signal);
    return signal;
}

}  // namespace bv
