// A service with nothing to do but show the skeleton's steps: it counts its rounds and says
// when it starts and stops. Options of its own: -x <status> makes start fail with that status,
// -P <ms> sets the period.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "KelvaneErrorLog.h"
#include "ServiceMain.h"

int main(int argc, char** argv) {
    int failWith = 0;
    int rounds = 0;
    Kelvane::service::Service service;
    service.loggerName = "Fake";
    service.options.optionString = "tVfv:s:p:x:P:";
    service.options.printHelp = [] { std::printf("usage: FakeService [-x status] [-P ms]\n"); };
    service.options.programOption = [&](int option, const char* argument) {
        if (option == 'x') {
            failWith = std::atoi(argument);
            return true;
        }
        if (option == 'P') {
            service.period = std::chrono::milliseconds(std::atoi(argument));
            return true;
        }
        return false;
    };
    service.boot = [](const Kelvane::service::ServiceOptions& options) {
        std::printf("fake booting on %s\n", options.socketPath.c_str());
        std::fflush(stdout);
    };
    service.start = [&](const Kelvane::service::ServiceOptions&) {
        KLOG_INFO("fake started");
        std::printf("fake started\n");
        std::fflush(stdout);
        return failWith;
    };
    service.periodic = [&] {
        ++rounds;
        // Tells a test the loop is running: a stop asked for before this line may come before
        // the first round.
        std::printf("fake round %d\n", rounds);
        std::fflush(stdout);
    };
    service.stop = [&] {
        std::printf("fake stopped after %d rounds\n", rounds);
        std::fflush(stdout);
    };
    return Kelvane::service::runService(argc, argv, service);
}
