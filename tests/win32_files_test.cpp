// The Windows file seam on real files, run under Wine: only regular files are read
// or written, a rewrite never goes through a link or into a file with other names,
// and bytes pass untranslated.
#include <gtest/gtest.h>

#include "app/platform.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using namespace orvane;

namespace {

class Win32Files : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        wchar_t dir[MAX_PATH];
        ASSERT_NE(GetTempFileNameW(temp, L"orv", 0, dir), 0u);
        ASSERT_TRUE(DeleteFileW(dir));
        ASSERT_TRUE(CreateDirectoryW(dir, nullptr));
        dir_ = dir;
        GetCurrentDirectoryW(MAX_PATH, temp);
        previous_ = temp;
        ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous_.c_str());
        for (const wchar_t* name : {L"link.txt", L"target.txt", L"file.txt", L"new.txt"}) {
            DeleteFileW((dir_ + L"\\" + name).c_str());
        }
        RemoveDirectoryW((dir_ + L"\\sub").c_str());
        RemoveDirectoryW(dir_.c_str());
    }

    static void write_file(const char* name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary);
        out << bytes;
    }
    static std::string read_file(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::string read_stream(std::FILE* stream) {
        std::string bytes;
        for (int c; (c = std::fgetc(stream)) != EOF;) bytes.push_back(static_cast<char>(c));
        return bytes;
    }

    std::wstring dir_;
    std::wstring previous_;
};

TEST_F(Win32Files, ReadsEveryByteUntranslated) {
    // Byte 26 would end a text-mode stream of the system's runtime; CR LF would
    // shrink to LF.
    const std::string bytes(
        "30\r\nab\x1A"
        "cd\r\n\0end",
        13);
    write_file("file.txt", bytes);
    std::FILE* stream = open_regular_for_reading("file.txt", FileLinks::any);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_stream(stream), bytes);
    std::fclose(stream);
}

TEST_F(Win32Files, RewriteCreatesOrEmptiesAndWritesExactBytes) {
    write_file("file.txt", std::string(100000, 'x'));
    for (const char* name : {"file.txt", "new.txt"}) {
        SCOPED_TRACE(name);
        std::FILE* stream = open_regular_for_rewrite(name);
        ASSERT_NE(stream, nullptr);
        const std::string payload = std::string(65536, 'B') + "\r\n";
        EXPECT_EQ(std::fwrite(payload.data(), 1, payload.size(), stream), payload.size());
        EXPECT_EQ(std::fflush(stream), 0);
        sync_to_drive(stream);
        EXPECT_EQ(std::fclose(stream), 0);
        EXPECT_EQ(read_file(name), payload);
    }
}

TEST_F(Win32Files, NoFileNoDirectoryNoDevice) {
    EXPECT_EQ(open_regular_for_reading("missing.txt", FileLinks::any), nullptr);
    ASSERT_TRUE(CreateDirectoryW(L"sub", nullptr));
    for (const char* name : {"sub", "NUL", "CON"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open_regular_for_reading(name, FileLinks::any), nullptr);
        EXPECT_EQ(open_regular_for_rewrite(name), nullptr);
    }
    EXPECT_NE(GetFileAttributesW(L"sub") & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(Win32Files, RewriteNeverGoesThroughALink) {
    write_file("target.txt", "keep me");
    const std::wstring target = dir_ + L"\\target.txt";
    // Windows needs the privilege or developer mode for a link; Wine reports success
    // and makes none.
    const BOOLEAN made = CreateSymbolicLinkW(L"link.txt", target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(L"link.txt");
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "no symbolic link can be made here";
    }
    EXPECT_EQ(open_regular_for_rewrite("link.txt"), nullptr);
    EXPECT_EQ(read_file("target.txt"), "keep me");
}

TEST_F(Win32Files, FileWithOtherNamesIsLeftAlone) {
    write_file("target.txt", "keep me");
    if (!CreateHardLinkW(L"link.txt", (dir_ + L"\\target.txt").c_str(), nullptr)) {
        GTEST_SKIP() << "no hard link can be made here";
    }
    EXPECT_EQ(open_regular_for_rewrite("link.txt"), nullptr);
    EXPECT_EQ(open_regular_for_reading("link.txt", FileLinks::sole), nullptr);
    std::FILE* stream = open_regular_for_reading("link.txt", FileLinks::any);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_stream(stream), "keep me");
    std::fclose(stream);
    EXPECT_EQ(read_file("target.txt"), "keep me");
}

}  // namespace
