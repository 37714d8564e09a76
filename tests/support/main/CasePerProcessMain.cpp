// The main of a test program whose code under test keeps process-wide statics with no reset: each
// case the filter selects runs in a process of its own, forked from this one once GoogleTest is
// set up, so that no case sees what another left, and the program's start (the dynamic loader,
// the static constructors, the tests' registration, the sanitizer's set-up) is paid once instead
// of once a case: under the emulator and under ThreadSanitizer, most of a short case's time.
//
// The exit status is 0 when every case passed. A case that fails, dies of a signal or leaks (the
// sanitizers check at each case's exit) is named at the end. --gtest_list_tests and a filter
// work as in any test program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs `run` (which exits) in a child process and returns its wait status, or -1 when no child
// could be made. The child dies with this process, so that a ctest time-out that kills this one
// leaves no case behind.
template <typename Run>
int inChild(Run run) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return -1;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        run();
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return -1;
        }
    }
    return status;
}

// The full names of the cases the filter selects, in GoogleTest's order, as --gtest_list_tests
// prints them ("Suite." lines, then "  Case" lines; a parameter or type follows after "  #").
// The list goes to a file: the child is waited for before anything is read, and a long list
// would fill a pipe.
bool listCases(std::vector<std::string>& cases) {
    FILE* list = std::tmpfile();
    if (list == nullptr) {
        std::perror("tmpfile");
        return false;
    }
    const int status = inChild([&] {
        ::dup2(::fileno(list), STDOUT_FILENO);
        GTEST_FLAG_SET(list_tests, true);
        const int result = RUN_ALL_TESTS();
        std::fflush(stdout);
        // Nothing ran: the leak check at exit would only repeat the parent's.
        ::_exit(result);
    });
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "listing the cases failed (wait status %d)\n", status);
        std::fclose(list);
        return false;
    }
    std::rewind(list);
    std::string suite;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, list) != nullptr) {
        std::string line(buffer);
        const size_t end = line.find_first_of("\n");
        if (end != std::string::npos) {
            line.erase(end);
        }
        const size_t comment = line.find("  #");
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        if (line.empty()) {
            continue;
        }
        if (line.compare(0, 2, "  ") == 0) {
            cases.push_back(suite + line.substr(2));
        } else {
            suite = line;  // "Suite." with its dot
        }
    }
    std::fclose(list);
    return true;
}

std::string describe(int status) {
    if (status == -1) {
        return "not started";
    }
    if (WIFSIGNALED(status)) {
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    std::vector<std::string> cases;
    if (!listCases(cases)) {
        return 1;
    }
    if (cases.empty()) {
        std::fprintf(stderr, "no case matches the filter\n");
        return 1;
    }
    std::vector<std::string> failed;
    for (const std::string& name : cases) {
        const int status = inChild([&] {
            GTEST_FLAG_SET(filter, name);
            // exit, not _exit: the sanitizers' checks at exit are part of the case.
            std::exit(RUN_ALL_TESTS());
        });
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed.push_back(name + " (" + describe(status) + ")");
        }
    }
    std::printf("[ process ] %zu case(s), each in a process of its own: %zu failed\n", cases.size(),
                failed.size());
    for (const std::string& name : failed) {
        std::printf("[ FAILED  ] %s\n", name.c_str());
    }
    return failed.empty() ? 0 : 1;
}
