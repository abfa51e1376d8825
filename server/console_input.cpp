// Commands typed on a server's console, written to its standard input.
#include <fmt/format.h>

#include "core/text.h"
#include "server/server.h"

namespace bv {

Status Server::Send(std::string command) {
    std::string text(trimSpace(command));
    if (text.starts_with('/')) text = std::string(trimSpace(std::string_view(text).substr(1)));
    if (text.empty()) return {};
    // A second line would reach the server unseen here (a "stop" taken for a crash).
    if (text.find_first_of("\r\n") != std::string::npos)
        return fail("명령은 한 줄씩 보내 주세요. 줄바꿈이 들어간 명령은 보낼 수 없습니다");
    {
        std::lock_guard lock(mu_);
        if (!cmd_ || !status::isActive(status_)) return fail("서버가 실행 중이 아닙니다");
    }
    console_.add("cmd", "> " + text);
    const std::string word = lowerAscii(text);
    if (word == "stop" || word == "end") {
        {
            std::lock_guard lock(mu_);
            stopReq_ = true;
            status_ = status::kStopping;
        }
        publish();
    }
    return writeInput(text + "\n");
}

void Server::sendQuiet(const std::string& command) { (void)writeInput(command + "\n"); }

Status Server::writeInput(const std::string& text) {
    std::shared_ptr<platform::ChildProcess> process;
    {
        std::lock_guard lock(mu_);
        process = cmd_;
    }
    if (!process) return fail("서버가 실행 중이 아닙니다");
    // Bounded: a server that reads no input must not hold this request, the
    // next command or a Stop.
    std::lock_guard lock(stdinMu_);
    auto written = process->input().writeAll(text, lifecycleTimings().inputWrite);
    if (!written && written.error().kind == platform::OsErrorKind::timedOut)
        return fail("서버가 입력을 받지 않아 명령을 보내지 못했습니다. 서버가 멈춘 것 같으면 '강제 종료'를 눌러 주세요");
    if (!written) return fail(fmt::format("서버에 명령을 보내지 못했습니다: {}", written.error().what));
    return {};
}

}  // namespace bv
