// A child program for the Windows process tests. It runs the commands on its
// command line one after another:
//   args            print every argument after it, one a line, and stop
//   cwd             print the working folder
//   env NAME        print NAME's value, or <unset>
//   out TEXT        print TEXT on standard output
//   err TEXT        print TEXT on standard error
//   line            copy one line of standard input to standard output
//   cat             copy standard input to standard output until it ends
//   sleep MS        sleep
//   grandchild      start this program again as "sleep 60000" with our
//                   standard handles and print its id
//   window          open a window and run until it is asked to close
//   touch FILE      create FILE (empty)
//   exit CODE       end with CODE
// Text is written as UTF-8 through the handles themselves, untranslated.
#ifdef _WIN32

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "tests/fakes/win_child_io.h"

namespace {

using bv::test::put;
using bv::test::utf8;

void say(const std::string& line) { put(STD_OUTPUT_HANDLE, line + "\n"); }

// Copies one line of standard input, a byte at a time so that nothing after
// it is taken from the next command.
void copyLine() {
    char c = 0;
    DWORD n = 0;
    std::string line;
    while (c != '\n' && ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n == 1) line += c;
    put(STD_OUTPUT_HANDLE, line);
}

void copyInput() {
    static char buffer[64 * 1024];
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0)
        put(STD_OUTPUT_HANDLE, std::string(buffer, n));
}

void startGrandchild() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 60000";
    STARTUPINFOW info{};
    info.cb = sizeof info;
    info.dwFlags = STARTF_USESTDHANDLES;
    info.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    info.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    info.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &info,
                        &process)) {
        say("grandchild failed " + std::to_string(GetLastError()));
        ExitProcess(90);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    say(std::to_string(process.dwProcessId));
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) {
        say("closed");
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

int runWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"WinChildWindow";
    if (!RegisterClassW(&windowClass)) return 91;
    HWND window = CreateWindowExW(0, L"WinChildWindow", L"win_child", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (!window) return 92;
    say("window");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args(argv + 1, argv + count);
    LocalFree(argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring& command = args[i];
        auto next = [&] { return i + 1 < args.size() ? args[++i] : std::wstring(); };
        if (command == L"args") {
            for (++i; i < args.size(); ++i) say("[" + utf8(args[i]) + "]");
        } else if (command == L"cwd") {
            wchar_t folder[32768];
            say(utf8(std::wstring(folder, GetCurrentDirectoryW(32768, folder))));
        } else if (command == L"env") {
            const std::wstring name = next();
            wchar_t value[32768];
            SetLastError(0);
            const DWORD length = GetEnvironmentVariableW(name.c_str(), value, 32768);
            say(length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND ? "<unset>"
                                                                        : utf8(std::wstring(value, length)));
        } else if (command == L"out") {
            say(utf8(next()));
        } else if (command == L"err") {
            put(STD_ERROR_HANDLE, utf8(next()) + "\n");
        } else if (command == L"line") {
            copyLine();
        } else if (command == L"cat") {
            copyInput();
        } else if (command == L"sleep") {
            Sleep(static_cast<DWORD>(std::stoul(next())));
        } else if (command == L"grandchild") {
            startGrandchild();
        } else if (command == L"window") {
            return runWindow();
        } else if (command == L"touch") {
            CloseHandle(CreateFileW(next().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        } else if (command == L"exit") {
            return std::stoi(next());
        } else {
            say("unknown command " + utf8(command));
            return 99;
        }
    }
    return 0;
}

#endif
