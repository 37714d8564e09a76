// Every test links this library. Built without the hooks, the system calls in the code under test
// act on the machine itself (its clock, a reboot, its scripts), so the suite must not compile.
#ifndef KELVANE_TEST_HOOKS
#error "The tests need KELVANE_TEST_HOOKS: without it they would set this machine's clock and reboot it."
#endif
