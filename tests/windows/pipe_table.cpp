// Serves a table to the table variant through a named pipe, for the
// Windows end-to-end tests: pipe_table TABLE PART_SIZE END PROGRAM names
// the pipe in MINIBASIC_TABLE, starts PROGRAM with this program's standard
// handles, writes TABLE's bytes in parts of PART_SIZE, each once PROGRAM has
// read the last, then ends the pipe, END: "close" (the writer gone, the
// pipe's end) or "disconnect" (the next read fails), and exits with
// PROGRAM's exit code. Its own failures exit with 120 and up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) return 120;
    const std::string end = argv[3];
    if (end != "close" && end != "disconnect") return 120;
    std::ifstream file(argv[1], std::ios::binary);
    const DWORD part_size = std::strtoul(argv[2], nullptr, 10);
    if (!file || part_size == 0) return 120;
    const std::string table{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    char name[64];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\minibasic-table-%lu", GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 20, 1 << 20, 0,
                                           nullptr);
    if (server == INVALID_HANDLE_VALUE) return 121;
    if (!SetEnvironmentVariableA("MINIBASIC_TABLE", name)) return 122;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::string command = std::string("\"") + argv[4] + "\"";
    if (!CreateProcessA(argv[4], command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return 123;
    }
    if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 124;
    for (std::size_t at = 0; at < table.size(); at += part_size) {
        const DWORD part = static_cast<DWORD>(table.size() - at < part_size ? table.size() - at : part_size);
        DWORD written = 0;
        // A program that stops reading (a refused table) ends the parts.
        if (!WriteFile(server, table.data() + at, part, &written, nullptr) || !FlushFileBuffers(server)) break;
    }
    if (end == "disconnect") DisconnectNamedPipe(server);
    CloseHandle(server);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
