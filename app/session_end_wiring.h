// The desktop session's end stops and saves everything as quitting does,
// and is held up (through the platform's inhibitor lock) while anything runs.
#pragma once

#include <memory>

namespace bv {

class App;
class ManagerLog;

namespace platform {
class SessionEndWatch;
}

class SessionEndWiring {
public:
    // Nothing is watched when the system has no session manager to ask.
    SessionEndWiring(App& app, ManagerLog& log);
    ~SessionEndWiring();
    SessionEndWiring(const SessionEndWiring&) = delete;
    SessionEndWiring& operator=(const SessionEndWiring&) = delete;

    // Whether anything runs that the session's end must wait for (the
    // user interface's status loop tells).
    void setBusy(bool busy);

private:
    std::unique_ptr<platform::SessionEndWatch> watch_;
};

}  // namespace bv
