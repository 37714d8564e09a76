#pragma once
// Serves generated text through a named pipe: every reader that opens the path gets what the
// handler writes at that moment, followed by "\n".
//
// Open creates the pipe (mode 0644; an existing pipe is taken over, anything else at the path
// makes Open fail and is left alone) and starts the listener thread, which blocks until a
// reader opens the pipe, runs the handler on the write end and closes it; 1 ms later it waits
// for the next reader. Readers must not overlap: one still holding the pipe when it is opened
// again is served the next text too, and one that opens before the previous reader let go
// may find only the end of file. Close wakes the
// listener by opening the pipe itself, joins it and removes the pipe. The listener ignores
// SIGPIPE for the whole process, so a reader that leaves early cannot end the program.
//
// Thread safety: setHandlerFunction may be called at any time; the handler runs on the
// listener thread under the handler mutex. Close and the destructor join the listener.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Kelvane {

class DynamicFileInterface {
public:
    using Handler = std::function<void(int fd)>;

    DynamicFileInterface(const std::string& path, Handler handler);
    virtual ~DynamicFileInterface();
    DynamicFileInterface(const DynamicFileInterface&) = delete;
    DynamicFileInterface& operator=(const DynamicFileInterface&) = delete;

    // 0 when the listener runs; 1 when the pipe cannot be made or something else is at the path
    // ("ERROR[<errno>]: <text>" on standard output) or the listener already runs.
    int Open();
    // Stops and joins the listener and removes the pipe: the result of unlink (0 or -1), or
    // -1 when the path holds no pipe.
    int Close();
    void setHandlerFunction(Handler handler);

private:
    void listen();

    std::string filename;
    std::thread listener;
    std::atomic<bool> listener_exit{false};
    std::mutex data_mutex;
    std::condition_variable data_cond;
    Handler handler;
    std::mutex mutex;  // guards handler
};

}  // namespace Kelvane
