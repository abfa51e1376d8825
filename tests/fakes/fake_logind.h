// A stand-in for logind (org.freedesktop.login1) on a test's own bus: it
// hands out inhibitor locks that it can see released, tells which session a
// process belongs to, and emits the session-end signals on demand. Runs its
// own GMainContext on a thread of its own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace bv::test {

class FakeLogind {
public:
    // Takes the name org.freedesktop.login1 on the bus at `busAddress`.
    // Fails the calling test (ADD_FAILURE) when it cannot.
    explicit FakeLogind(const std::string& busAddress);
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    struct Inhibition {
        std::string what, who, why, mode;
    };
    // The arguments of every Inhibit call so far.
    std::vector<Inhibition> inhibitions() const;
    // How many of the locks handed out are still held open by someone.
    int held() const;
    bool waitHeld(int count, std::chrono::milliseconds timeout) const;
    // The descriptor the fake keeps for the first lock (its reading end), or -1.
    int firstLockWatch() const;

    // GetSessionByPID answers a session whose Id is `id` for any process;
    // empty (the start): it answers that the process has no session.
    void setSessionOfEveryProcess(const std::string& id);

    void prepareForShutdown(bool start);
    void sessionRemoved(const std::string& id);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bv::test
