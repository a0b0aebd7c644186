// The POSIX platform layer's promises: Windows codes for errno values, a
// descriptor closed at start stays an invalid handle, and no error exit can
// read as success in an 8-bit status.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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

TEST(PosixPlatform, FailedReadsGiveWindowsCodes) {
    char buffer[16];
    std::uint32_t count = 0;
    EXPECT_FALSE(platform::read(platform::invalid_handle, buffer, sizeof buffer, count));
    EXPECT_EQ(platform::last_error(), platform::error_invalid_handle);

    const int directory = open("/", O_RDONLY | O_DIRECTORY);
    EXPECT_FALSE(platform::read(directory, buffer, sizeof buffer, count));
    EXPECT_EQ(platform::last_error(), 1u);
    close(directory);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const platform::Handle output = platform::standard_handle(platform::StandardHandle::output);  // ignores SIGPIPE
    (void)output;
    std::uint32_t written = 0;
    EXPECT_FALSE(platform::write(ends[1], "x", 1, written));
    EXPECT_EQ(platform::last_error(), platform::error_broken_pipe);
    close(ends[1]);
}

TEST(PosixPlatform, AStandardHandleClosedAtStartIsInvalidEvenWhenItsNumberIsReused) {
    EXPECT_EQ(in_child([] {
                  close(STDIN_FILENO);
                  const platform::Handle input = platform::standard_handle(platform::StandardHandle::input);
                  const platform::Handle file = platform::open_file_for_reading("/proc/self/exe");  // takes descriptor 0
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
    const platform::Handle file = platform::open_file_for_reading(module.path);
    ASSERT_NE(file, platform::invalid_handle);
    char magic[4];
    EXPECT_TRUE(platform::read_at(file, 0, magic, 4));
    EXPECT_EQ(std::string(magic, 4), "\x7f" "ELF");
    EXPECT_FALSE(platform::read_at(file, 1ull << 40, magic, 4));
    platform::close_file(file);
    EXPECT_FALSE(platform::module_file_for_address(16, module));
}

}  // namespace
