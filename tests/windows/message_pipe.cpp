// Runs a program with a message-mode pipe as its standard input, for the
// Windows end-to-end tests: message_pipe SIZE PROGRAM reads all of its own
// standard input, hands it to PROGRAM as messages of SIZE bytes (the last
// may be shorter), and exits with PROGRAM's exit code. Its own failures exit
// with 120 and up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string read_all(HANDLE input) {
    std::string bytes;
    char chunk[4096];
    DWORD done = 0;
    while (ReadFile(input, chunk, sizeof chunk, &done, nullptr) && done > 0) bytes.append(chunk, done);
    return bytes;
}

HANDLE inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 120;
    const DWORD message_size = std::strtoul(argv[1], nullptr, 10);
    if (message_size == 0) return 120;
    const std::string input = read_all(GetStdHandle(STD_INPUT_HANDLE));

    char name[64];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\minibasic-messages-%lu", GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                           1, 1 << 20, 1 << 20, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return 121;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE client = CreateFileA(name, GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) return 122;
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(client, &mode, nullptr, nullptr)) return 123;

    for (std::size_t at = 0; at < input.size(); at += message_size) {
        const DWORD part = static_cast<DWORD>(input.size() - at < message_size ? input.size() - at : message_size);
        DWORD written = 0;
        if (!WriteFile(server, input.data() + at, part, &written, nullptr) || written != part) return 124;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = client;
    startup.hStdOutput = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    std::string command = std::string("\"") + argv[2] + "\"";
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) return 125;
    CloseHandle(client);
    // Everything written is read before the pipe closes: then the program
    // reads the end of its input.
    FlushFileBuffers(server);
    CloseHandle(server);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 126;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
