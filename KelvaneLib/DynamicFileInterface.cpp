#include "DynamicFileInterface.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "BusSocket.h"

namespace Kelvane {

DynamicFileInterface::DynamicFileInterface(const std::string& path, Handler h)
    : filename(path), handler(std::move(h)) {}

DynamicFileInterface::~DynamicFileInterface() {
    if (listener.joinable()) {
        Close();
    }
}

int DynamicFileInterface::Open() {
    if (listener.joinable()) {
        return 1;
    }
    int error = 0;
    if (::mkfifo(filename.c_str(), 0644) != 0) {
        error = errno;
        // The listener would rewrite anything else at the path every millisecond.
        if (error == EEXIST && pathKind(filename) == PathKind::Fifo) {
            error = 0;
        }
    }
    if (error != 0) {
        std::printf("ERROR[%d]: %s\n", error, std::strerror(error));
        std::fflush(stdout);
        return 1;
    }
    listener_exit = false;
    listener = std::thread(&DynamicFileInterface::listen, this);
    return 0;
}

void DynamicFileInterface::listen() {
    pthread_setname_np(pthread_self(), "fifo-listener");
    ::signal(SIGPIPE, SIG_IGN);
    while (!listener_exit) {
        // Blocks until a reader opens the pipe (Close opens it too, to wake this call).
        int fd = ::open(filename.c_str(), O_WRONLY | O_SYNC | O_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            continue;
        }
        if (!listener_exit) {
            std::lock_guard<std::mutex> lock(mutex);
            if (handler) {
                handler(fd);
            }
            ssize_t ignored = ::write(fd, "\n", 1);
            (void)ignored;
        }
        ::close(fd);
        // The reader gets this long to reach its end of file and let go of the pipe; a reader
        // still holding it when the pipe is opened again is served the next text as well.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int DynamicFileInterface::Close() {
    if (listener.joinable()) {
        listener_exit = true;
        // A reader of our own releases the listener's blocking open; it is held until the join
        // so the listener cannot block again in between.
        int wake = ::open(filename.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        listener.join();
        if (wake >= 0) {
            ::close(wake);
        }
    }
    if (pathKind(filename) != PathKind::Fifo) {
        return -1;
    }
    return ::unlink(filename.c_str());
}

void DynamicFileInterface::setHandlerFunction(Handler h) {
    std::lock_guard<std::mutex> lock(mutex);
    handler = std::move(h);
}

}  // namespace Kelvane
