// The checks orvane-open.exe makes before it starts Orvane, run under Wine on real
// folders: which folder a command line names, and what a folder must offer.
#include <gtest/gtest.h>

#include "packaging/windows/launch_folder.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace orvane::packaging;

namespace {

TEST(FolderArgument, TakesTheFolderAsExplorerQuotesIt) {
    struct Case {
        const wchar_t* command_line;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {LR"("C:\Program Files\Orvane\orvane-open.exe" "D:\Ein Ordner\Ärger ñ")", LR"(D:\Ein Ordner\Ärger ñ)"},
        // A drive's root ends in a backslash; the argument rules of the runtime
        // would take it as escaping the closing quote.
        {LR"("C:\Program Files\Orvane\orvane-open.exe" "E:\")", LR"(E:\)"},
        {LR"(C:\Orvane\orvane-open.exe "E:\" )", LR"(E:\)"},
        // Typed into a shortcut without quotes: the rest of the line.
        {LR"(orvane-open.exe   D:\two  spaces  )", LR"(D:\two  spaces)"},
        {LR"("C:\Program Files\Orvane\orvane-open.exe")", L""},
        {LR"("C:\Program Files\Orvane\orvane-open.exe"   )", L""},
        {LR"("C:\Program Files\Orvane\orvane-open.exe" "")", L""},
        // Two folders, or a quote left open: nothing to go on.
        {LR"("C:\Orvane\orvane-open.exe" "D:\a" "D:\b")", L""},
        {LR"("C:\Orvane\orvane-open.exe" "D:\a" b)", L""},
        {LR"("C:\Orvane\orvane-open.exe" "D:\open)", LR"(D:\open)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folder_argument(c.command_line), c.folder) << testing::PrintToString(std::wstring(c.command_line));
    }
}

class PrepareFolder : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        GetCurrentDirectoryW(MAX_PATH, previous_);
        dir_ = std::wstring(temp) + L"Orvane Ärger ñ " + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous_);
        DeleteFileW((dir_ + L"\\Orvane.ini").c_str());
        DeleteFileW((dir_ + L"\\file.txt").c_str());
        RemoveDirectoryW(dir_.c_str());
    }

    std::string settings() const {
        std::ifstream in(std::filesystem::path(dir_ + L"\\Orvane.ini"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::wstring working_directory() const {
        wchar_t here[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, here);
        return here;
    }
    // Nothing but Orvane.ini, if that, may be left in the folder.
    int entries() const {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((dir_ + L"\\*").c_str(), &found);
        int count = 0;
        if (search == INVALID_HANDLE_VALUE) return count;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") ++count;
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return count;
    }

    wchar_t previous_[MAX_PATH] = {};
    std::wstring dir_;
};

TEST_F(PrepareFolder, WritesThirtySecondsWhereThereIsNoSettingsFileAndEntersTheFolder) {
    EXPECT_EQ(prepare_folder(dir_), FolderState::settings_written);
    EXPECT_EQ(settings(), "30\r\n");
    EXPECT_EQ(working_directory(), dir_);
    EXPECT_EQ(entries(), 1);

    // A second start finds it and leaves it as it is.
    SetCurrentDirectoryW(previous_);
    EXPECT_EQ(prepare_folder(dir_ + L"\\"), FolderState::ready);
    EXPECT_EQ(settings(), "30\r\n");
}

TEST_F(PrepareFolder, LeavesTheUsersSettingsFileAlone) {
    for (const std::string& kept : {std::string("5\r\n"), std::string(), std::string("not a number")}) {
        std::ofstream(std::filesystem::path(dir_ + L"\\Orvane.ini"), std::ios::binary) << kept;
        EXPECT_EQ(prepare_folder(dir_), FolderState::ready);
        EXPECT_EQ(settings(), kept);
        EXPECT_EQ(working_directory(), dir_);
        EXPECT_EQ(entries(), 1) << "the write test left a file behind";
    }
}

TEST_F(PrepareFolder, RefusesWhatIsNoFolder) {
    std::ofstream(std::filesystem::path(dir_ + L"\\file.txt")) << "x";
    for (const std::wstring& path : {dir_ + L"\\file.txt", dir_ + L"\\missing", std::wstring()}) {
        EXPECT_EQ(prepare_folder(path), FolderState::not_a_folder) << testing::PrintToString(path);
        EXPECT_EQ(working_directory(), std::wstring(previous_));
    }
}

// /proc takes no new files, not even from root, and Wine shows it as Z:\proc: a
// folder Orvane can enter but not write to.
TEST_F(PrepareFolder, RefusesAFolderItCanNotWriteTo) {
    ASSERT_NE(GetFileAttributesW(L"Z:\\proc"), INVALID_FILE_ATTRIBUTES) << "no Z:\\proc to test on";
    EXPECT_EQ(prepare_folder(L"Z:\\proc"), FolderState::not_writable);
    EXPECT_EQ(GetFileAttributesW(L"Z:\\proc\\Orvane.ini"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
