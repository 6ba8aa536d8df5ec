// Runs a program, as a build runs blobforge, and collects its exit status and
// what it wrote to standard output and standard error; on POSIX systems also
// through a shell, for the limits and settings a test puts before it.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "support_files.h"  // windows.h, where there is one
#include "support_text.h"

namespace vantle_test {

namespace fs = std::filesystem;

struct Run {
    int status = -1;  // the exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

#if defined(_WIN32)

inline std::wstring wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        size);
    return result;
}

// One argument as the program's CommandLineToArgvW reads it back: in double
// quotes, backslashes doubled where a quote follows them.
inline std::wstring quoted_argument(const std::wstring& argument) {
    std::wstring result = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, L'\\');
    return result + L"\"";
}

// A temporary file the child writes one stream into; removed when closed.
inline HANDLE capture_file() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, dir);
    GetTempFileNameW(dir, L"vpr", 0, name);
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Starts the program. Wine now and then refuses to start one with
// ERROR_INTERNAL_ERROR while a fresh prefix is busy; the program has not run then,
// so it is started again, a few times at most.
inline bool start_program(const fs::path& program, std::wstring& command_line,
                          const std::wstring& dir, STARTUPINFOW& startup,
                          PROCESS_INFORMATION& process) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                           0, nullptr, dir.empty() ? nullptr : dir.c_str(), &startup, &process)) {
            return true;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR) {
            return false;
        }
        Sleep(200);
    }
    return false;
}

inline std::string read_all(HANDLE file) {
    std::string text;
    char buffer[512];
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        text.append(buffer, n);
    }
    CloseHandle(file);
    return text;
}

// Runs the program with the arguments (UTF-8), in `working_dir` when one is given.
// There is no shell to run `before` in.
inline Run run_program(const fs::path& program, const std::vector<std::string>& arguments,
                       const fs::path& working_dir = fs::path(), const std::string& before = "") {
    if (!before.empty()) {
        return {-1, "", "no shell to run \"" + before + "\" in\n"};
    }
    std::wstring command_line = quoted_argument(program.wstring());
    for (const auto& argument : arguments) {
        command_line += L" " + quoted_argument(wide(argument));
    }
    const HANDLE out = capture_file();
    const HANDLE err = capture_file();
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        return {-1, "", "cannot create the files for the program's output"};
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring dir = working_dir.wstring();
    Run run;
    if (start_program(program, command_line, dir, startup, process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        run.status = static_cast<int>(status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        run.err = "CreateProcessW failed: error " + std::to_string(GetLastError()) + "\n";
    }
    run.out = read_all(out);
    run.err += read_all(err);
    return run;
}

#else

inline std::string read_all(int fd) {
    std::string text;
    char buffer[512];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// One argument for the shell: in single quotes, each quote of its own closed,
// escaped and reopened.
inline std::string shell_quoted(const std::string& text) {
    std::string result = "'";
    for (const char character : text) {
        result += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return result + "'";
}

// Runs the program itself with the arguments, in `working_dir` when one is
// given, collecting its standard output and error in memory files (no directory
// of the test needs to take them, whoever runs it).
inline Run run_directly(const fs::path& program, const std::vector<std::string>& arguments,
                        const fs::path& working_dir) {
    const int out = memfd_create("out", MFD_CLOEXEC);
    const int err = memfd_create("err", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        return {-1, "", std::string("memfd_create: ") + std::strerror(errno)};
    }
    std::string name = program.string();
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv{name.data()};
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (working_dir.empty() || chdir(working_dir.c_str()) == 0) {
            execv(name.c_str(), argv.data());
        }
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    Run run;
    run.status = child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_all(out);
    run.err = read_all(err);
    return run;
}

// Runs the shell command, in `working_dir` when one is given.
inline Run run_shell(const std::string& command, const fs::path& working_dir = fs::path()) {
    return run_directly("/bin/sh", {"-c", command}, working_dir);
}

// Runs the program with the arguments, in `working_dir` when one is given. A
// `before` (limits, umask, traps) is shell text run just before the program, in
// the shell that then starts it.
inline Run run_program(const fs::path& program, const std::vector<std::string>& arguments,
                       const fs::path& working_dir = fs::path(), const std::string& before = "") {
    if (before.empty()) {
        return run_directly(program, arguments, working_dir);
    }
    std::string command = before + shell_quoted(program.string());
    for (const std::string& argument : arguments) {
        command += " " + shell_quoted(argument);
    }
    return run_shell(command, working_dir);
}

#endif

#if defined(BLOBFORGE)

// blobforge of this build: the tests that run it are built knowing where it is.
inline fs::path blobforge_path() {
    return fs::path(BLOBFORGE);
}

// Runs blobforge as run_program runs a program; its standard streams are text
// streams.
inline Run run_blobforge(const std::vector<std::string>& arguments,
                         const fs::path& working_dir = fs::path(), const std::string& before = "") {
    Run run = run_program(blobforge_path(), arguments, working_dir, before);
    run.out = from_text_mode(run.out);
    run.err = from_text_mode(run.err);
    return run;
}

#endif

}  // namespace vantle_test
