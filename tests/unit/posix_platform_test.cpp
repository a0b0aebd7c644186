// The POSIX platform layer's promises: Windows codes for errno values, a
// descriptor closed at start stays an invalid handle, and no error exit can
// read as success in an 8-bit status.
#include "platform/platform.h"
#include "platform/posix/posix.h"
#include "platform/seam/seam.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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
        EXPECT_EQ(platform::posix::windows_code(error), code) << "errno " << error;
        EXPECT_LT(platform::posix::windows_code(error), 256u) << "errno " << error;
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
    EXPECT_EQ(in_child([] {
                  const int null_input = open("/dev/null", O_RDONLY);
                  _exit(dup2(null_input, STDIN_FILENO) == 0 && platform::is_character_device(0) ? 0 : 1);
              }),
              0);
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

// The load bias of the image whose segment covers address, as the loader's
// own list of them tells it; false for an address of none.
bool loader_bias(std::uintptr_t address, std::uintptr_t& bias) {
    struct Search {
        std::uintptr_t address, bias = 0;
        bool found = false;
    } search{address};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type == PT_LOAD && s.address - (info->dlpi_addr + segment.p_vaddr) < segment.p_memsz) {
                    s.bias = info->dlpi_addr;
                    s.found = true;
                    return 1;
                }
            }
            return 0;
        },
        &search);
    bias = search.bias;
    return search.found;
}

// An address is the one the file of its image names: the run-time address
// less the load bias the loader gave that image, for this program and for
// the C library beside it; an address of no image stays as it is.
TEST(PosixPlatform, AnAddressIsTheOneItsImagesFileNames) {
    // The tests link the C library dynamically: its image is one of its own.
    const std::uintptr_t code[] = {reinterpret_cast<std::uintptr_t>(&platform::read), reinterpret_cast<std::uintptr_t>(&::getpid)};
    std::uintptr_t biases[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(loader_bias(code[i], biases[i]));
        EXPECT_EQ(platform::file_address(code[i]), code[i] - biases[i]) << std::hex << code[i];
    }
    EXPECT_NE(biases[0], biases[1]);
    int on_the_stack = 0;
    const auto data = reinterpret_cast<std::uintptr_t>(&on_the_stack);
    std::uintptr_t bias = 0;
    ASSERT_FALSE(loader_bias(data, bias));
    EXPECT_EQ(platform::file_address(data), data);
    // Below every mapping: the walk reads the list to its end, and ends.
    EXPECT_EQ(platform::file_address(16), 16u);
}

// The image that holds an address, as /proc/self/maps lines tell it: the
// start of the covering line's file's readable mapping of offset 0 before
// it, and none where that file has none there, or for a mapping of no file.
struct MapsCase {
    const char* name;
    std::vector<std::string> lines;
    std::uintptr_t address;
    bool done;
    std::uintptr_t image;
};

void PrintTo(const MapsCase& c, std::ostream* out) { *out << c.name; }

class MapsLines : public testing::TestWithParam<MapsCase> {};

TEST_P(MapsLines, NameTheImageThatHoldsTheAddress) {
    const MapsCase& c = GetParam();
    platform::posix::ImageSearch search(c.address);
    for (const std::string& line : c.lines) search.take(line.data(), line.size());
    EXPECT_EQ(search.done, c.done);
    EXPECT_EQ(search.image, c.image);
}

const std::vector<std::string> two_files = {
    "00400000-00401000 r--p 00000000 08:01 100 /usr/bin/x",
    "00401000-00405000 r-xp 00001000 08:01 100 /usr/bin/x",
    "01a9c000-01abd000 rw-p 00000000 00:00 0 [heap]",
    "7fabcdef0000-7fabcdef2000 r--p 00000000 08:01 12345678901 /usr/lib/libc.so.6",
    "7fabcdef2000-7fabcdf9c000 r-xp 00002000 08:01 12345678901 /usr/lib/libc.so.6",
    "7fabcdf9c000-7fabcdf9d000 ---p 000ac000 08:01 12345678901 /usr/lib/libc.so.6"};

INSTANTIATE_TEST_SUITE_P(
    All, MapsLines,
    testing::Values(
        MapsCase{"the_programs_code", two_files, 0x00401800, true, 0x00400000},
        MapsCase{"its_first_byte", two_files, 0x00401000, true, 0x00400000},
        MapsCase{"the_c_librarys_code", two_files, 0x7fabcdef2000, true, 0x7fabcdef0000},
        MapsCase{"the_c_librarys_last_byte", two_files, 0x7fabcdf9bfff, true, 0x7fabcdef0000},
        MapsCase{"a_mapping_of_no_file", two_files, 0x01a9c010, true, 0},
        MapsCase{"past_every_line", two_files, 0x7fabcdf9d000, false, 0},
        MapsCase{"before_every_line", two_files, 0x1000, false, 0},
        MapsCase{"a_file_without_its_first_mapping",
                 {"00400000-00401000 r--p 00000000 08:01 100 /usr/bin/x", "7f0000000000-7f0000001000 r-xp 00001000 08:01 200 /lib/y"},
                 0x7f0000000800, true, 0},
        MapsCase{"the_same_inode_on_another_device",
                 {"7f0000000000-7f0000001000 r--p 00000000 08:02 200 /a/y", "7f0000001000-7f0000002000 r-xp 00001000 08:01 200 /b/y"},
                 0x7f0000001800, true, 0},
        MapsCase{"the_same_inode_of_another_minor",
                 {"7f0000000000-7f0000001000 r--p 00000000 09:01 200 /a/y", "7f0000001000-7f0000002000 r-xp 00001000 08:01 200 /b/y"},
                 0x7f0000001800, true, 0},
        MapsCase{"a_first_mapping_not_readable",
                 {"7f0000000000-7f0000001000 ---p 00000000 08:01 200 /lib/y", "7f0000001000-7f0000002000 r-xp 00001000 08:01 200 /lib/y"},
                 0x7f0000001800, true, 0},
        MapsCase{"a_second_mapping_of_offset_0",
                 {"7f0000000000-7f0000001000 r--p 00000000 08:01 200 /lib/y", "7f0000004000-7f0000005000 r--p 00000000 08:01 200 /lib/y",
                  "7f0000005000-7f0000006000 r-xp 00001000 08:01 200 /lib/y"},
                 0x7f0000005800, true, 0x7f0000004000},
        MapsCase{"a_line_that_is_none",
                 {"7f0000000000 r--p 00000000 08:01 200 /lib/y", "7f0000000000-7f0000001000r--p 00000000 08:01 200 /lib/y",
                  "7f0000000000-7f0000001000 r-",
                  "7f0000000000-7f0000001000 r--p 00000000 08 01 200 /lib/y",
                  "7f0000000000-7f0000001000 r--p 00000000-08:01 200 /lib/y"},
                 0x7f0000000800, false, 0}),
    [](const testing::TestParamInfo<MapsCase>& info) { return std::string(info.param.name); });

// The list read a block at a time: lines longer than the fields kept of
// them, and the line that covers the address and its file's first mapping
// each across a block's end, are taken whole; an address no line covers
// reads the list to its end.
TEST(PosixPlatform, TheMapsListIsReadAcrossItsBlocks) {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/minibasic-maps-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    std::string list;
    const std::string long_path = "/" + std::string(180, 'p');
    for (int i = 0; i < 3; ++i) {
        list += "0040" + std::to_string(i) + "000-0040" + std::to_string(i + 1) + "000 r--p 00000000 08:01 " +
                std::to_string(100 + i) + " " + long_path + "\n";
    }
    // Pad so that the file's first mapping begins just before the end of
    // the first block of 1,024 bytes, and the covering line crosses the next.
    list += std::string(1024 - 30 - list.size(), ' ') + "\n";
    list += "7f0000000000-7f0000001000 r--p 00000000 08:01 777 " + long_path + "\n";
    list += std::string(2048 - 20 - list.size(), ' ') + "\n";
    list += "7f0000001000-7f0000009000 r-xp 00001000 08:01 777 " + long_path + "\n";
    ASSERT_EQ(write(fd, list.data(), list.size()), static_cast<ssize_t>(list.size()));
    close(fd);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(platform::posix::image_holding(0x7f0000004000, path.c_str())), 0x7f0000000000u);
    EXPECT_EQ(platform::posix::image_holding(0x7f0000009000, path.c_str()), nullptr);
    EXPECT_EQ(platform::posix::image_holding(0x00403800, path.c_str()), nullptr) << "a line of no file's first mapping";
    unlink(path.c_str());
    EXPECT_EQ(platform::posix::image_holding(0x7f0000004000, path.c_str()), nullptr) << "a list that cannot be opened";
}

// The fields of a line, hexadecimal and decimal, whole.
TEST(PosixPlatform, AMapsLineGivesItsFields) {
    const std::string text = "7fabcdef0000-7fabcdef2000 r--p 000ac000 fd:1a 12345678901 /usr/lib/libc.so.6";
    platform::posix::Mapping line;
    ASSERT_TRUE(platform::posix::parse_mapping(text.data(), text.data() + text.size(), line));
    EXPECT_EQ(line.start, 0x7fabcdef0000u);
    EXPECT_EQ(line.end, 0x7fabcdef2000u);
    EXPECT_TRUE(line.readable);
    EXPECT_EQ(line.offset, 0xac000u);
    EXPECT_EQ(line.major, 0xfdu);
    EXPECT_EQ(line.minor, 0x1au);
    EXPECT_EQ(line.inode, 12345678901u);
    const std::string unreadable = "7fabcdef0000-7fabcdef2000 -w-p 0 0:0 0";
    ASSERT_TRUE(platform::posix::parse_mapping(unreadable.data(), unreadable.data() + unreadable.size(), line));
    EXPECT_FALSE(line.readable);
    EXPECT_EQ(line.inode, 0u);
    // An offset without a leading zero, a device of three digits, and a
    // line's end that falls inside its inode: no byte past it is read.
    const std::string far = "0-1 r--p 123456789 103:4f 12345";
    ASSERT_TRUE(platform::posix::parse_mapping(far.data(), far.data() + far.size() - 1, line));
    EXPECT_EQ(line.offset, 0x123456789u);
    EXPECT_EQ(line.major, 0x103u);
    EXPECT_EQ(line.minor, 0x4fu);
    EXPECT_EQ(line.inode, 1234u);
}

// A read at an offset gives just the bytes asked for, a single one too; one
// that runs past the file's end fails.
TEST(PosixPlatform, ReadsAtAnOffsetGiveTheBytesThere) {
    const std::string path = testing::TempDir() + "platform-file-" + std::to_string(getpid());
    // Gone however the test ends.
    struct Removed {
        std::string path;
        ~Removed() { unlink(path.c_str()); }
    } removed{path};
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "abcdef", 6), 6);
        close(fd);
    }
    std::uint64_t size = 0;
    const platform::Handle file = platform::open_file_for_reading(path.c_str(), size);
    ASSERT_NE(file, platform::invalid_handle);
    EXPECT_EQ(size, 6u);
    const struct {
        std::uint64_t offset;
        std::uint32_t size;
        bool read;
        const char* bytes;
    } rows[] = {{0, 6, true, "abcdef"}, {2, 1, true, "c"}, {5, 1, true, "f"}, {4, 3, false, ""}, {6, 1, false, ""}};
    for (const auto& row : rows) {
        char buffer[8] = "-------";
        EXPECT_EQ(platform::read_at(file, row.offset, buffer, row.size), row.read) << row.offset << "+" << row.size;
        if (row.read) {
            EXPECT_EQ(std::string(buffer, row.size), row.bytes) << row.offset << "+" << row.size;
        }
    }
    platform::close_file(file);
}

// A file system may give a read at an offset less than it asked for: sysfs
// gives at most a page a read. The read goes on where the last one ended
// until it has every byte asked for.
TEST(PosixPlatform, AReadAtAnOffsetThatComesShortGoesOnToTheEnd) {
    const char* path = "/sys/kernel/btf/vmlinux";  // a sysfs file of megabytes, readable by all
    std::uint64_t size = 0;
    const platform::Handle file = platform::open_file_for_reading(path, size);
    if (file == platform::invalid_handle) GTEST_SKIP() << path << " cannot be opened here";
    constexpr std::uint32_t wanted = 3 * 4096 + 100;
    constexpr std::uint64_t offset = 10;
    ASSERT_GE(size, offset + wanted);
    // What reads of the file from its start give, a page at a time.
    std::string expected;
    const int fd = open(path, O_RDONLY);
    ASSERT_GE(fd, 0);
    char page[4096];
    ssize_t got;
    while (expected.size() < offset + wanted && (got = read(fd, page, sizeof page)) > 0) expected.append(page, got);
    close(fd);
    ASSERT_GE(expected.size(), offset + wanted);
    std::string buffer(wanted, '-');
    EXPECT_TRUE(platform::read_at(file, offset, buffer.data(), wanted));
    EXPECT_TRUE(buffer == expected.substr(offset, wanted)) << "the bytes read differ";
    platform::close_file(file);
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
    struct {
        char value[10];
        char after = 'Z';
    } exact;
    EXPECT_TRUE(platform::environment_setting("MINIBASIC_TEST_SETTING", exact.value, sizeof exact.value));
    EXPECT_STREQ(exact.value, "123456789");
    EXPECT_EQ(exact.after, 'Z');  // one that just fits writes nothing past it
    ::setenv("MINIBASIC_TEST_SETTING", "", 1);
    char one[1] = {'x'};
    EXPECT_TRUE(platform::environment_setting("MINIBASIC_TEST_SETTING", one, sizeof one));  // an empty one fits in one byte
    EXPECT_EQ(one[0], '\0');
    EXPECT_FALSE(platform::environment_setting("MINIBASIC_TEST_SETTING", one, 0));
    ::setenv("MINIBASIC_TEST_SETTING", "1234567890", 1);
    char small[10] = "unchanged";
    EXPECT_FALSE(platform::environment_setting("MINIBASIC_TEST_SETTING", small, sizeof small));
    EXPECT_STREQ(small, "unchanged");
    ::unsetenv("MINIBASIC_TEST_SETTING");
}

// A processor fault reaches the fault handler with the status Windows gives
// it: each runs in a child, whose handler ends it with 0 for the status
// expected.
std::uint32_t expected_status = 0;

void exit_with_the_verdict(std::uint32_t status, std::uintptr_t) { _exit(status == expected_status ? 0 : 1); }

[[noreturn]] void execute_an_illegal_instruction() {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("ud2");
#elif defined(__aarch64__)
    asm volatile("udf #0");
#endif
    _exit(2);
}

[[noreturn]] void store_to_an_inaccessible_page() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    _exit(2);
}

TEST(PosixPlatform, FaultsArriveWithTheirWindowsStatus) {
    const std::pair<void (*)(), std::uint32_t> faults[] = {
        {execute_an_illegal_instruction, platform::status_illegal_instruction},
        {store_to_an_inaccessible_page, platform::status_access_violation}};
    for (const auto& [fault, status] : faults) {
        EXPECT_EQ(in_child([fault = fault, status = status] {
                      expected_status = status;
                      platform::set_fault_handler(exit_with_the_verdict);
                      fault();
                  }),
                  0)
            << std::hex << status;
    }
}

// An ending runs on the program's own stack; one that starts there runs on
// where it is, below the frames of the one it interrupted.
std::uintptr_t first_frame = 0;

bool on_own_stack(std::uintptr_t address) {
    std::size_t size = 0;
    const auto start = reinterpret_cast<std::uintptr_t>(platform::seam::own_stack(size));
    return address >= start && address < start + size;
}

[[noreturn]] void nested_ending() {
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    _exit(on_own_stack(frame) && frame < first_frame ? 0 : 1);
}

[[noreturn]] void first_ending() {
    first_frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (!on_own_stack(first_frame)) _exit(3);
    platform::run_on_own_stack(nested_ending);
}

// AddressSanitizer keeps its own account of the stack: its builds run an
// ending where it is.
#if defined(__SANITIZE_ADDRESS__)
#define ENDINGS_STAY_WHERE_THEY_ARE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENDINGS_STAY_WHERE_THEY_ARE 1
#endif
#endif

TEST(PosixPlatform, EndingsRunOnTheProgramsOwnStack) {
#if defined(ENDINGS_STAY_WHERE_THEY_ARE)
    GTEST_SKIP() << "AddressSanitizer's builds run an ending on the stack it is on";
#endif
    EXPECT_EQ(in_child([] { platform::run_on_own_stack(first_ending); }), 0);
}

// The walk over an image's program headers, over images made here: an ELF
// header and its table, then one more header past the table's end that no
// walk may read (a load of offset 0 covering 1 MiB, unless a row names
// another).
struct Segment {
    std::uint32_t type;
    std::uint32_t flags;
    std::uint64_t offset, address, file_size, memory_size;
};

struct ImageCase {
    const char* name;
    std::vector<Segment> segments;
    std::uint64_t address;  // from the image's start
    bool covered;
    std::uint32_t headers_size;
    // The header past the table, which no walk may read.
    Segment past_the_table = {PT_LOAD, PF_R, 0, 0x400000, 0x1000, 0x100000};
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

class ImageWalk : public testing::TestWithParam<ImageCase> {};

TEST_P(ImageWalk, FindsTheProgramsSegmentsAndLeadingBytes) {
    const ImageCase& c = GetParam();
    alignas(8) unsigned char image[1024] = {};
    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_phoff = sizeof header;
    header.e_phentsize = sizeof(ElfW(Phdr));
    header.e_phnum = static_cast<ElfW(Half)>(c.segments.size());
    std::memcpy(image, &header, sizeof header);
    std::vector<Segment> table = c.segments;
    table.push_back(c.past_the_table);
    for (std::size_t i = 0; i < table.size(); ++i) {
        ElfW(Phdr) entry{};
        entry.p_type = table[i].type;
        entry.p_flags = table[i].flags;
        entry.p_offset = table[i].offset;
        entry.p_vaddr = table[i].address;
        entry.p_filesz = table[i].file_size;
        entry.p_memsz = table[i].memory_size;
        std::memcpy(image + sizeof header + i * sizeof entry, &entry, sizeof entry);
    }
    platform::ModuleFile module{};
    const auto start = reinterpret_cast<std::uintptr_t>(image);
    ASSERT_EQ(platform::posix::module_in_image(image, start + c.address, module), c.covered);
    if (!c.covered) return;
    EXPECT_EQ(module.image_start, start);
    EXPECT_EQ(module.headers, image);
    EXPECT_EQ(module.headers_size, c.headers_size);
}

constexpr std::uint32_t table_of(std::uint32_t entries) { return sizeof(ElfW(Ehdr)) + entries * sizeof(ElfW(Phdr)); }
constexpr std::uint32_t table_of_two = table_of(2);
const Segment code{PT_LOAD, PF_R | PF_X, 0x1000, 0x401000, 0x2000, 0x2000};
Segment first_load(std::uint32_t flags, std::uint64_t file_size) { return {PT_LOAD, flags, 0, 0x400000, file_size, 0x1000}; }
Segment note(std::uint64_t offset, std::uint64_t size) { return {PT_NOTE, PF_R, offset, 0x400000 + offset, size, size}; }

// The leading bytes are the headers and the notes after them, however much
// else the first segment maps (code, on some machines).
INSTANTIATE_TEST_SUITE_P(
    All, ImageWalk,
    testing::Values(ImageCase{"in_code", {first_load(PF_R, 0x1000), code}, 0x1008, true, table_of_two},
                    ImageCase{"at_the_end_of_the_last_segment", {first_load(PF_R, 0x1000), code}, 0x3000, false, 0},
                    ImageCase{"past_the_table", {first_load(PF_R, 0x1000), code}, 0x50000, false, 0},
                    ImageCase{"first_segment_of_code", {first_load(PF_R | PF_X, 0x90000), note(0x200, 0x24)}, 0x800, true, 0x224},
                    ImageCase{"notes_of_two_segments", {note(0x300, 0x20), first_load(PF_R, 0x1000), note(0x200, 0x24), code}, 0x1008,
                              true, 0x320},
                    ImageCase{"note_to_the_first_segments_end", {first_load(PF_R, 0x1000), note(0x200, 0xE00), code}, 0x1008, true,
                              0x1000},
                    ImageCase{"note_past_the_first_segment", {first_load(PF_R, 0x1000), note(0x200, 0xE01), code}, 0x1008, true,
                              table_of(3)},
                    ImageCase{"note_past_the_table", {first_load(PF_R, 0x1000), code}, 0x1008, true, table_of_two,
                              note(0x200, 0x100)},
                    ImageCase{"note_of_the_whole_first_segment", {first_load(PF_R, 0x1000), note(0, 0x1000), code}, 0x1008, true,
                              0x1000},
                    ImageCase{"empty_note_past_the_headers", {first_load(PF_R, 0x1000), note(0x300, 0), code}, 0x1008, true, 0x300},
                    ImageCase{"note_that_wraps", {first_load(PF_R, 0x1000), note(~std::uint64_t{0} - 0xF, 0x20), code}, 0x1008, true,
                              table_of(3)},
                    ImageCase{"note_of_a_writable_first_segment", {first_load(PF_R | PF_W, 0x1000), note(0x200, 0x24), code}, 0x1008,
                              true, table_of(3)},
                    ImageCase{"first_segment_of_just_the_table", {first_load(PF_R | PF_W, table_of_two), code}, 0x1008, true,
                              table_of_two},
                    ImageCase{"first_segment_shorter_than_the_table", {first_load(PF_R, 10), code}, 0x1008, true, 0},
                    ImageCase{"writable_first_segment_shorter_than_the_table", {first_load(PF_R | PF_W, 10), code}, 0x1008, true, 0},
                    ImageCase{"leading_bytes_of_4_GiB_less_2", {first_load(PF_R, 0xFFFFFFFF), note(0x200, 0xFFFFFDFE), code}, 0x1008,
                              true, 0xFFFFFFFE},
                    ImageCase{"leading_bytes_of_4_GiB_less_1", {first_load(PF_R, 0xFFFFFFFF), note(0x200, 0xFFFFFDFF), code}, 0x1008,
                              true, 0},
                    ImageCase{"no_segment_maps_the_file_start", {Segment{PT_LOAD, PF_R, 0x1000, 0x401000, 0x1000, 0x1000}}, 0x1008,
                              false, 0},
                    ImageCase{"no_segment_maps_the_file_start_before_more", {Segment{PT_NOTE, PF_R, 0, 0x400000, 0x1000, 0x1000}, code},
                              0x1008, false, 0}),
    [](const testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

}  // namespace
