// The LET division as the machine does it. A macro, so that its code stands
// on the line that divides and a report names that line.
//
// Both stops name the division instruction itself, as a processor fault
// does: the instruction's address is taken in the same piece of code that
// holds it. The one quotient that does not fit is stopped before it is
// made; nothing is stored. On x86 a divisor of 0 faults in the idiv; where
// division does not trap, the divisor is tested against the quotient the
// instruction gave, before it is stored.
#pragma once

#include <cstdint>

namespace console {

// The division's stops, at the division instruction (the termination
// module's): -2147483648 / -1 does not fit and stops with error 215 before
// it divides; where a division by 0 does not trap, it stops with error 200,
// as the fault would.
[[gnu::noinline, gnu::noipa]] void check_quotient(bool overflows, std::uintptr_t division);
[[gnu::noinline, gnu::noipa]] void check_divisor(bool is_zero, std::uintptr_t division);

}  // namespace console

#if defined(__x86_64__)
#define MINIBASIC_DIVISION_ADDRESS "leaq 2f(%%rip), %q[at]\n\t"
#elif defined(__i386__)
#define MINIBASIC_DIVISION_ADDRESS "movl $2f, %[at]\n\t"
#endif

#if defined(__i386__) || defined(__x86_64__)
#define MACHINE_DIVIDE(quotient, dividend, divisor)                                               \
    do {                                                                                          \
        std::int32_t division_result;                                                             \
        std::uintptr_t division_at;                                                               \
        unsigned char division_overflows;                                                         \
        asm volatile(MINIBASIC_DIVISION_ADDRESS                                                   \
                     "movb $0, %[over]\n\t"                                                       \
                     "cmpl $-1, %[by]\n\t"                                                        \
                     "jne 1f\n\t"                                                                 \
                     "cmpl $0x80000000, %%eax\n\t"                                                \
                     "sete %[over]\n\t"                                                           \
                     "je 3f\n"                                                                    \
                     "1:\tcltd\n"                                                                 \
                     "2:\tidivl %[by]\n"                                                          \
                     "3:"                                                                         \
                     : "=a"(division_result), [at] "=&r"(division_at), [over] "=&q"(division_overflows) \
                     : "a"(dividend), [by] "r"(divisor)                                           \
                     : "edx", "cc");                                                              \
        console::check_quotient(division_overflows != 0, division_at);                            \
        (quotient) = division_result;                                                             \
    } while (false)
#elif defined(__aarch64__)
#define MACHINE_DIVIDE(quotient, dividend, divisor)                                               \
    do {                                                                                          \
        std::int32_t division_result;                                                             \
        std::uintptr_t division_at;                                                               \
        asm volatile("adr %[at], 1f\n"                                                            \
                     "1:\tsdiv %w[q], %w[a], %w[b]"                                               \
                     : [q] "=r"(division_result), [at] "=&r"(division_at)                         \
                     : [a] "r"(dividend), [b] "r"(divisor));                                      \
        console::check_divisor((divisor) == 0, division_at);                                      \
        console::check_quotient((dividend) == INT32_MIN && (divisor) == -1, division_at);         \
        (quotient) = division_result;                                                             \
    } while (false)
#else
#error "the division instruction of this machine"
#endif
