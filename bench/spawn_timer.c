/* Runs each of two programs in blocks, interleaved, with standard input
   from a file and standard output into a file, and prints the total wall
   time of each in nanoseconds: "A_NS B_NS".
   usage: spawn_timer RUNS BLOCK INPUT OUTPUT PROGRAM_A PROGRAM_B */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static long long run_block(const char* program, int runs, const char* input, const char* output) {
    long long total = 0;
    for (int i = 0; i < runs; ++i) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char* argv[] = {(char*)program, NULL};
        const long long start = now_ns();
        pid_t child;
        if (posix_spawn(&child, program, &actions, NULL, argv, environ) != 0) exit(2);
        int status;
        waitpid(child, &status, 0);
        total += now_ns() - start;
        posix_spawn_file_actions_destroy(&actions);
    }
    return total;
}

int main(int argc, char** argv) {
    if (argc != 7) return 2;
    const int runs = atoi(argv[1]), block = atoi(argv[2]);
    long long a = 0, b = 0;
    for (int done = 0; done < runs; done += block) {
        a += run_block(argv[5], block, argv[3], argv[4]);
        b += run_block(argv[6], block, argv[3], argv[4]);
    }
    printf("%lld %lld\n", a, b);
    return 0;
}
