// The POSIX platform layer's promises: Windows codes for errno values, a
// descriptor closed at start stays an invalid handle, and no error exit can
// read as success in an 8-bit status.
#include "platform/platform.h"
#include "platform/posix/error_codes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a child process and returns its exit status.
template <typename Body>
int in_child(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PosixPlatform, AnErrorStatusNeverReadsAsSuccess) {
    const std::pair<std::uint32_t, int> statuses[] = {{0, 0}, {106, 106}, {255, 255}, {256, 255}, {512, 255}, {0x10000, 255}, {257, 1}};
    for (const auto& [status, seen] : statuses) {
        EXPECT_EQ(in_child([status = status] { platform::exit_process(status); }), seen) << status;
    }
}

// The errno table, row by row, in the numbers Windows gives those meanings.
TEST(PosixPlatform, ErrnoValuesBecomeTheWindowsCodesOfTheirMeaning) {
    const std::pair<int, std::uint32_t> rows[] = {
        {EPERM, 5}, {ENOENT, 2}, {EIO, 30}, {ENXIO, 21}, {EBADF, 6}, {ENOMEM, 8}, {EACCES, 5}, {EFAULT, 87},
        {EISDIR, 1}, {EINVAL, 87}, {ENOSPC, 112}, {EPIPE, 109}, {EDQUOT, 112}, {EFBIG, 112}, {ECONNRESET, 64},
        {ECONNREFUSED, 31}, {EROFS, 31}, {0, 31}};
    for (const auto& [error, code] : rows) {
        EXPECT_EQ(platform::windows_code(error), code) << "errno " << error;
        EXPECT_LT(platform::windows_code(error), 256u) << "errno " << error;
    }
}

TEST(PosixPlatform, FailedReadsGiveWindowsCodes) {
    char buffer[16];
    std::uint32_t count = 0;
    EXPECT_FALSE(platform::read(platform::invalid_handle, buffer, sizeof buffer, count));
    EXPECT_EQ(platform::last_error(), 6u);  // ERROR_INVALID_HANDLE

    const int directory = open("/", O_RDONLY | O_DIRECTORY);
    EXPECT_FALSE(platform::read(directory, buffer, sizeof buffer, count));
    EXPECT_EQ(platform::last_error(), 1u);
    close(directory);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    platform::set_signal_handling();  // a gone reader: a failed write, not SIGPIPE
    std::uint32_t written = 0;
    EXPECT_FALSE(platform::write(ends[1], "x", 1, written));
    EXPECT_EQ(platform::last_error(), platform::error_broken_pipe);
    close(ends[1]);
}

TEST(PosixPlatform, AStandardHandleClosedAtStartIsInvalidEvenWhenItsNumberIsReused) {
    EXPECT_EQ(in_child([] {
                  close(STDIN_FILENO);
                  const platform::Handle input = platform::standard_handle(platform::StandardHandle::input);
                  std::uint64_t size = 0;
                  const platform::Handle file = platform::open_file_for_reading("/proc/self/exe", size);  // takes descriptor 0
                  _exit(input == platform::invalid_handle && file == 0 ? 0 : 1);
              }),
              0);
}

TEST(PosixPlatform, CharacterDevicesAreWhatFstatCallsThem) {
    const int null_device = open("/dev/null", O_WRONLY);
    EXPECT_TRUE(platform::is_character_device(null_device));
    close(null_device);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_FALSE(platform::is_character_device(ends[0]));
    close(ends[0]);
    close(ends[1]);
    EXPECT_FALSE(platform::is_character_device(platform::invalid_handle));
}

TEST(PosixPlatform, TheProgramFileCoversItsOwnCode) {
    platform::ModuleFile module;
    ASSERT_TRUE(platform::module_file_for_address(reinterpret_cast<std::uintptr_t>(&platform::read), module));
    std::uint64_t size = 0;
    const platform::Handle file = platform::open_module_file(module, size);
    ASSERT_NE(file, platform::invalid_handle);
    struct stat status;
    ASSERT_EQ(stat("/proc/self/exe", &status), 0);
    EXPECT_EQ(size, static_cast<std::uint64_t>(status.st_size));
    // The headers as mapped are the file's first bytes.
    ASSERT_GE(module.headers_size, 64u);
    std::string leading(module.headers_size, '\0');
    EXPECT_TRUE(platform::read_at(file, 0, leading.data(), module.headers_size));
    EXPECT_EQ(leading, std::string(reinterpret_cast<const char*>(module.headers), module.headers_size));
    char magic[4];
    EXPECT_TRUE(platform::read_at(file, 0, magic, 4));
    EXPECT_EQ(std::string(magic, 4), "\x7f" "ELF");
    EXPECT_FALSE(platform::read_at(file, 1ull << 40, magic, 4));
    platform::close_file(file);
    EXPECT_FALSE(platform::module_file_for_address(16, module));
}

// Only a regular file opens, and a FIFO with no writer does not make the
// open wait.
TEST(PosixPlatform, OnlyRegularFilesOpenForReading) {
    const std::string fifo = testing::TempDir() + "platform-fifo-" + std::to_string(getpid());
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/"), std::string("/dev/null"), std::string("/nonexistent")}) {
        std::uint64_t size = 1;
        EXPECT_EQ(platform::open_file_for_reading(path.c_str(), size), platform::invalid_handle) << path;
    }
    unlink(fifo.c_str());
}

// A connection reset is a failed read with a code of its own, not the end
// of input that a broken pipe is.
TEST(PosixPlatform, AResetConnectionIsAFailedRead) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ASSERT_EQ(write(ends[1], "x", 1), 1);  // unread by ends[0]: closing it resets
    close(ends[0]);
    char buffer[16];
    std::uint32_t count = 0;
    EXPECT_FALSE(platform::read(ends[1], buffer, sizeof buffer, count));
    EXPECT_EQ(platform::last_error(), 64u);
    close(ends[1]);
}

// A setting that is not set, or that does not fit with its NUL, is none.
TEST(PosixPlatform, ASettingIsGivenOnlyWhenSetAndItFits) {
    ::unsetenv("MINIBASIC_TEST_SETTING");
    char value[10] = "unchanged";
    EXPECT_FALSE(platform::environment_setting("MINIBASIC_TEST_SETTING", value, sizeof value));
    ::setenv("MINIBASIC_TEST_SETTING", "123456789", 1);
    EXPECT_TRUE(platform::environment_setting("MINIBASIC_TEST_SETTING", value, sizeof value));
    EXPECT_STREQ(value, "123456789");
    ::setenv("MINIBASIC_TEST_SETTING", "1234567890", 1);
    char small[10] = "unchanged";
    EXPECT_FALSE(platform::environment_setting("MINIBASIC_TEST_SETTING", small, sizeof small));
    EXPECT_STREQ(small, "unchanged");
    ::unsetenv("MINIBASIC_TEST_SETTING");
}

}  // namespace
