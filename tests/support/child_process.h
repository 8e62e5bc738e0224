// Test support: a child process started from an argument list, waited for
// with a time limit and killed when the test is done. Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

inline int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A child process started from an argument list, in a working directory.
class ChildProcess {
public:
    // stderr_path empty: the child keeps the caller's standard error. With
    // capture_output its standard output is kept for read_output().
    ChildProcess(const std::vector<std::string>& args, const std::string& cwd = {},
                 const std::string& stderr_path = "/dev/null", bool capture_output = false)
    {
        int output[2] = {-1, -1};
        if (capture_output && pipe(output) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            if (!cwd.empty() && chdir(cwd.c_str()) != 0)
                _exit(126);
            if (!stderr_path.empty()) {
                int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (err >= 0)
                    dup2(err, 2);
            }
            if (capture_output) {
                dup2(output[1], 1);
                close(output[0]);
                close(output[1]);
            }
            int in = open("/dev/null", O_RDONLY);
            if (in >= 0)
                dup2(in, 0);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (capture_output) {
            close(output[1]);
            output_ = output[0];
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        if (output_ >= 0)
            close(output_);
        if (pid_ > 0 && !exit_code_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    // Everything the child writes to its standard output, until it closes it.
    std::string read_output()
    {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while (output_ >= 0 && (n = read(output_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    // The exit code once the child ended within timeout_ms (a signal gives 128 + number).
    std::optional<int> wait_exit(int timeout_ms)
    {
        int64_t end = now_ms() + timeout_ms;
        while (!exit_code_) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (now_ms() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return exit_code_;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::optional<int> exit_code_;
};

}   // namespace test_support
