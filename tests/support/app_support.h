// Test helpers for the application: a private temporary directory that becomes the
// working directory for one test, whole-file reads and writes, and a reset of the
// program-wide state.
#pragma once

#include "app/app_state.h"
#include "app/seconds_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

inline std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_whole_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Makes a fresh directory the working directory and the state that of a fresh
// start; undoes both at the end of the test.
class AppDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-app-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        orvane::app_state = orvane::ApplicationState{};
    }
    void TearDown() override {
        orvane::set_seconds_reader(nullptr);
        orvane::app_state = orvane::ApplicationState{};
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::filesystem::path& dir() const { return dir_; }

    std::filesystem::path dir_;
    std::filesystem::path previous_;
};
