// The application's tests run in a fresh temporary folder as the working folder,
// with the program-wide state that of a fresh start; both are undone at the end of
// the test. Portable: the Windows tests use it too.
#pragma once

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/seconds_clock.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <memory>

namespace orvane::test {

class AppDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<TempFolder>("app");
        previous_ = fs::current_path();
        fs::current_path(folder_->path());
        app_state = ApplicationState{};
    }
    void TearDown() override {
        set_seconds_reader(nullptr);
        app_state = ApplicationState{};
        fs::current_path(previous_);
        folder_.reset();
    }

    const fs::path& dir() const { return folder_->path(); }

private:
    std::unique_ptr<TempFolder> folder_;
    fs::path previous_;
};

}  // namespace orvane::test
