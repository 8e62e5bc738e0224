// A fresh string store for every test, and small helpers to make and read strings.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/errors.h"
#include "platform/alert_box.h"
#include "strings/store_state.h"
#include "strings/string_store.h"

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        errors_reset();
        string_store_init();
        string_store_startup();
    }
    void TearDown() override { errors_reset(); }
};

inline std::string text_of(const StringDesc* d)
{
    return std::string(reinterpret_cast<const char*>(d->chars), static_cast<size_t>(d->len));
}

// A registered heap temporary holding text.
inline StringDesc* make_temp(const std::string& text)
{
    StringDesc* d = string_new(static_cast<int32_t>(text.size()), true);
    text.copy(reinterpret_cast<char*>(d->chars), text.size());
    return d;
}

// A heap variable (not registered) holding text.
inline StringDesc* make_var(const std::string& text)
{
    StringDesc* d = string_new(static_cast<int32_t>(text.size()), false);
    text.copy(reinterpret_cast<char*>(d->chars), text.size());
    return d;
}

// Writes the box to standard error so that a death test can match it.
inline AlertAnswer box_to_stderr(const char* text, const char* caption, uint32_t)
{
    std::fprintf(stderr, "[%s|%s]", caption, text);
    std::fflush(stderr);
    return AlertAnswer::ok;
}
