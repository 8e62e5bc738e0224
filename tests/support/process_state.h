// Test support: changes to the test process's own state (an environment
// variable, a signal's action) that last as long as a guard and are then put
// back as they were, so that no later test, and no child it starts, runs
// under them. Header-only.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace test_support {

// An environment variable set, then restored (or unset if it was unset).
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str()))
            old_ = old;
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A signal ignored, then given back its previous action. An ignored signal
// stays ignored across fork and exec: left behind, it would change how every
// program a later test starts reacts to it.
class IgnoredSignal {
public:
    explicit IgnoredSignal(int signal_number) : signal_number_(signal_number)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(signal_number_, &ignore, &old_);
    }
    ~IgnoredSignal() { sigaction(signal_number_, &old_, nullptr); }
    IgnoredSignal(const IgnoredSignal&) = delete;
    IgnoredSignal& operator=(const IgnoredSignal&) = delete;

private:
    int signal_number_;
    struct sigaction old_ {};
};

}   // namespace test_support
