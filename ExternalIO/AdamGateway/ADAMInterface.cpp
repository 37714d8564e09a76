/*
 * Runs the module's connection on a worker thread that turns request flags into Modbus exchanges
 * and stores the decoded result for the main thread. Setup connects and starts the worker, which
 * passes through its loop until Exit clears keepThreadAlive. A read cycle fetches outputs and then
 * inputs; a write cycle sends the output byte and asks for a read cycle to follow. An exchange's
 * errno is carried into the worker's next pass, which either closes the connection or clears the
 * error and carries on. Reconnecting is left to the caller, through another Setup.
 */
#include "ExternalIO/AdamGateway/ADAMInterface.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "KelvaneErrorLog.h"

using ExternalIO::detail::ErrorText;
using ExternalIO::detail::failureErrno;
using ExternalIO::detail::printConsole;

// Counts the workers alive over all instances: each adds one on entry and takes it off on leaving,
// so the number printed at launch includes the new worker.
std::atomic<int> ADAMInterface::numThreads{0};

namespace {
constexpr auto kEnabledPeriod = std::chrono::milliseconds(1);
// Exit cuts this pause short, but setting isEnabled does not, so a worker that was disabled can
// take up to a second to serve its first request.
constexpr auto kDisabledPeriod = std::chrono::seconds(1);

// The connection cannot carry another exchange: the module reset it or closed its side (an
// end of stream is reported as ECONNRESET, a send after it fails with EPIPE), or a reply did not
// come in time and may still arrive to be taken for the next one. Only a new connection helps.
bool isLostConnection(int error) { return error == ECONNRESET || error == EAGAIN || error == EPIPE; }
}  // namespace

ADAMInterface::ADAMInterface() { adamData.status = ADAMDataStatus::ADAMGATEWAY_CLIENT_DOWN; }

ADAMInterface::ADAMInterface(uint8_t byte) {
    digitalOutputBuffer[INDEX_OF_FIRST_DIGITAL_IO_BYTE] = byte;
    // The inputs fill two data bytes and the outputs one, matching the record's inputWord and
    // outputByte.
    digitalInputBuffer[INDEX_OF_FIRST_DIGITAL_IO_BYTE] = byte;
    digitalInputBuffer[INDEX_OF_FIRST_DIGITAL_IO_BYTE + 1] = byte;
    adamData = Modbus::DecodeReadReplies(digitalOutputBuffer, digitalInputBuffer);
}

// Destroying a std::thread that is still joinable terminates the process, and the worker uses this
// object, so it has to be joined first.
ADAMInterface::~ADAMInterface() { Stop(); }

int ADAMInterface::Stop() {
    const int result = Exit();
    // Exit comes first: it clears keepThreadAlive and wakes a pausing worker, without which the
    // join could wait for ever.
    if (mWorker.joinable()) {
        mWorker.join();
    }
    return result;
}

int ADAMInterface::Setup(const std::string& address, uint16_t port) {
    if (isConnectedToServer || keepThreadAlive) {
        KLOG_INFO("ADAMInterface -- didn't Setup() because already is Setup().");
        return 0;
    }
    // The last worker has been told to stop (keepThreadAlive is clear) and is at most one
    // blocking call, bounded by the time-outs, from its end.
    if (mWorker.joinable()) {
        mWorker.join();
    }
    const int result = TCPClient::Setup(address, port);
    SetStatus(ADAMDataStatus::NO_CONNECTION_YET_ESTABLISHED_WITH_ADAM_MODULE);
    if (result != 0) {
        // Besides closing the client, this replaces the status just set, so a failed connection
        // attempt ends as ADAMGATEWAY_CLIENT_DOWN.
        Exit();
        return result;
    }
    // Has to be set before the thread starts, or the worker could find it clear and leave at once.
    keepThreadAlive = true;
    isConnectedToServer = true;
    // Set here, not by the worker as it starts: an Exit() before the worker's first step would
    // otherwise be overwritten, leaving a closed client reporting that it waits for data.
    SetStatus(ADAMDataStatus::NO_DATA_RECEIVED_YET_FROM_ADAM_MODULE);
    // The 0 is the worker's starting error, so a new connection does not inherit the errno that
    // ended the last one.
    mWorker = std::thread(ThreadHandler, this, 0);
    return 0;
}

int ADAMInterface::Exit() {
    const int result = TCPClient::Exit();
    {
        // Clearing the flag under the mutex keeps the wake-up from being missed: otherwise it
        // could fall between the worker's test of the flag and its wait, and the worker would
        // sleep out the period.
        std::lock_guard<std::mutex> lock(mWakeMutex);
        keepThreadAlive = false;
    }
    mWake.notify_all();
    SetStatus(ADAMDataStatus::ADAMGATEWAY_CLIENT_DOWN);
    // Cleared after the status is set, so a main thread that sees the connection gone and then
    // reads the record finds the status this Exit has set.
    isConnectedToServer = false;
    return result;
}

// The worker's loop. An error from one pass is dealt with in the next: pass 1 gets ECONNRESET from
// the exchange and stores it, pass 2 logs it and calls Exit, and the loop then ends without a
// further pause. While isEnabled is false there is no exchange, and a pending error waits too.
void ADAMInterface::ThreadHandler(ADAMInterface* client, int error) {
    pthread_setname_np(pthread_self(), "ADAMWorker");
    std::printf("Launch ADAMInterface::ThreadHandler. numThreadsMade = %d\n", ++numThreads);
    std::fflush(stdout);
    while (client->keepThreadAlive) {
        if (!client->isEnabled) {
            client->WaitForNextPass(kDisabledPeriod);
            continue;
        }
        if (error == 0) {
            error = client->HandleNormalCommunication();
        } else if (isLostConnection(error)) {
            if (error == EPIPE) {
                KLOG_ERROR("Error while thread executed errno = EPIPE. Exiting.");
            } else {
                KLOG_ERROR("Error while thread executed errno = ECONNRESET or EAGAIN. Exiting.");
            }
            // Drops the request still pending, so that the next connection does not start with one
            // left over from this one.
            client->SetShouldRequestForADAMData(false);
            client->Exit();
        } else {
            KLOG_ERROR("ADAMInterface -- Error while thread execute. errno = {}: {}", error,
                       std::strerror(error));
            client->SetShouldRequestForADAMData(false);
            // Other errors leave the connection open; with the error cleared, the next pass
            // carries out exchanges again.
            error = 0;
        }
        // After a lost connection the errno stays readable when the worker has ended; any other
        // error is overwritten with 0 on the pass that logs it.
        client->SetThreadErrorStatus(error);
        client->WaitForNextPass(kEnabledPeriod);
    }
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("ADAMInterface::ThreadHandler is down.\n");
        std::fflush(stdout);
    }
    --numThreads;
}

// At most one cycle a pass, with reads first: a write requested during a read waits for a later
// pass.
int ADAMInterface::HandleNormalCommunication() {
    if (GetShouldRequestForADAMData()) {
        return ReadCycle();
    }
    if (GetShouldSendDigitalOutputToADAM()) {
        return WriteCycle();
    }
    return 0;
}

// Sends and receives strictly in turn, outputs before inputs, and stops at the first step that
// fails. The replies go into local arrays, so a cycle that breaks off halfway leaves the stored
// buffers as they were.
int ADAMInterface::ReadCycle() {
    uint8_t coils[ADAM_DIGITAL_OUTPUT_RESPONSE_SIZE] = {};
    uint8_t inputs[ADAM_DIGITAL_INPUT_RESPONSE_SIZE] = {};
    auto sendRequest = [this](size_t (*build)(uint8_t*, size_t)) {
        std::memset(request, 0, sizeof request);
        return Send(request, build(request, sizeof request));
    };
    int error = 0;
    ADAMDataStatus failure = ADAMDataStatus::NO_ERROR;
    // Each branch runs its step inside the condition and is entered only when that step fails, so
    // the status names the failing step and the later steps are skipped.
    if ((error = sendRequest(Modbus::BuildReadCoilsRequest)) != 0) {
        failure = ADAMDataStatus::SOMETHING_WENT_WRONG_SENDING_REQUEST_FOR_DIGITAL_OUTPUT;
    } else if ((error = ReceiveReply(coils, sizeof coils, "DO")) != 0) {
        failure = ADAMDataStatus::SOMETHING_WENT_WRONG_RECEIVING_DIGITAL_OUTPUT;
    } else if ((error = sendRequest(Modbus::BuildReadInputsRequest)) != 0) {
        failure = ADAMDataStatus::SOMETHING_WENT_WRONG_SENDING_REQUEST_FOR_DIGITAL_INPUT;
    } else if ((error = ReceiveReply(inputs, sizeof inputs, "DI")) != 0) {
        failure = ADAMDataStatus::SOMETHING_WENT_WRONG_RECEIVING_DIGITAL_INPUT;
    }
    {
        // Taken only once the network traffic is over, so the main thread's getters never wait for
        // the module.
        std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
        if (error != 0) {
            adamData.status = failure;  // the last good bits stay
        } else {
            std::memcpy(digitalOutputBuffer, coils, sizeof coils);
            std::memcpy(digitalInputBuffer, inputs, sizeof inputs);
            const ADAMData fresh = Modbus::DecodeReadReplies(coils, inputs);
            if (fresh != adamData) {
                adamData = fresh;
            }
        }
        // Raised after a failed cycle too, so that the main thread notices the new status.
        hasFreshADAMData = true;
    }
    SetShouldRequestForADAMData(false);
    return error;
}

int ADAMInterface::WriteCycle() {
    uint8_t coils;
    {
        // The byte is copied out so that the lock is not held during the exchange;
        // SendDigitalOutputToWriteToADAM would otherwise block for as long as the module takes.
        std::lock_guard<std::mutex> lock(shouldSendDigitalOutputToADAMMutex);
        coils = outputByteToWrite;
    }
    std::memset(request, 0, sizeof request);
    int result = Send(request, Modbus::BuildWriteCoilsRequest(request, sizeof request, coils));
    if (result == 0) {
        // Put together across segments like the read replies: a tail left in the stream would
        // be taken for the start of the read-back's reply.
        uint8_t reply[ADAM_DIGITAL_OUTPUT_WRITTEN_RESPONSE_SIZE];
        ssize_t count = 0;
        if (ReceiveAll(reply, sizeof reply, count) != sizeof reply) {
            // The failed receive's errno is the result, as the worker acts on it: a reply that
            // timed out (it may still come and be read as the read-back's) or a module that
            // closed the connection ends the connection, and must not pass for a write that
            // went through.
            result = count < 0 ? failureErrno() : ECONNRESET;
        }
    }
    if (result != 0) {
        SetStatus(ADAMDataStatus::SOMETHING_WENT_WRONG_SENDING_DIGITAL_OUTPUT_TO_ADAM_MODULE);
    }
    SetShouldSendDigitalOutputToADAM(false);
    // After a failed write the worker's error handling clears this request on its next pass,
    // before acting on it.
    SetShouldRequestForADAMData(true);  // read the outputs and inputs back
    return result;
}

// A stream may split a reply anywhere: for a size of 12, receives of 5 and 7 bytes make it whole.
// On a short result, last tells the cases apart: 0 for a closed connection, negative for a failed
// receive.
size_t ADAMInterface::ReceiveAll(uint8_t* buffer, size_t size, ssize_t& last) {
    size_t received = 0;
    last = 0;
    while (received < size) {
        last = Receive(buffer + received, size - received);
        if (last <= 0) break;
        received += static_cast<size_t>(last);
    }
    return received;
}

// The errno is taken before any logging, because library calls made on the way may change it. The
// parameter what only labels the messages.
int ADAMInterface::ReceiveReply(uint8_t* buffer, size_t size, const char* what) {
    ssize_t count = 0;
    if (ReceiveAll(buffer, size, count) == size) {
        return 0;
    }
    // A read of 0 is the module's end of stream, whatever errno holds: a lost connection.
    const int error = count < 0 ? failureErrno() : ECONNRESET;
    const std::string which(what);
    if (count < 0) {
        KLOG_ERROR("ADAMInterface an error occured while receiving {} data from server. errno - {}: {}",
                   which, error, std::strerror(error));
        printConsole("ADAMInterface an error occured while receiving data " + which + " from server.", error,
                     ErrorText::NextLine);
    } else {
        KLOG_ERROR(
            "ADAMInterface an error occured while receiving {} data from server, case 2. errno - {}: {}",
            which, error, std::strerror(error));
        printConsole("ADAMInterface an error occured while receiving data " + which + " from server, case 2.",
                     error, ErrorText::NextLine);
    }
    return error;
}

void ADAMInterface::SendDigitalOutputToWriteToADAM(uint8_t byte) {
    // Byte and flag change under one lock, so the flag is never seen without its byte. Of two
    // calls made before the worker copies the byte, say 1 and then 3, only 3 is sent.
    std::lock_guard<std::mutex> lock(shouldSendDigitalOutputToADAMMutex);
    outputByteToWrite = byte;
    shouldSendDigitalOutputToADAM = true;
}

bool ADAMInterface::GetShouldRequestForADAMData() const {
    std::lock_guard<std::mutex> lock(shouldSendRequestForADAMDataMutex);
    return shouldSendRequestForADAMData;
}

void ADAMInterface::SetShouldRequestForADAMData(bool value) {
    std::lock_guard<std::mutex> lock(shouldSendRequestForADAMDataMutex);
    shouldSendRequestForADAMData = value;
}

bool ADAMInterface::GetShouldSendDigitalOutputToADAM() const {
    std::lock_guard<std::mutex> lock(shouldSendDigitalOutputToADAMMutex);
    return shouldSendDigitalOutputToADAM;
}

void ADAMInterface::SetShouldSendDigitalOutputToADAM(bool value) {
    std::lock_guard<std::mutex> lock(shouldSendDigitalOutputToADAMMutex);
    shouldSendDigitalOutputToADAM = value;
}

bool ADAMInterface::GetHasFreshADAMData() const {
    std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
    return hasFreshADAMData;
}

void ADAMInterface::SetHasFreshADAMData(bool value) {
    std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
    hasFreshADAMData = value;
}

int ADAMInterface::GetThreadErrorStatus() const {
    std::lock_guard<std::mutex> lock(errorStatusMutex);
    return threadErrorStatus;
}

void ADAMInterface::SetThreadErrorStatus(int value) {
    std::lock_guard<std::mutex> lock(errorStatusMutex);
    threadErrorStatus = value;
}

// Each of these three getters locks separately, so their numbers may come from different cycles;
// CurrentADAMData gives all of them from one.
unsigned ADAMInterface::ConvertDigitalOutputToUint() const {
    std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
    return adamData.outputByte.ToUint();
}

unsigned ADAMInterface::ConvertDigitalInputToUint() const {
    std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
    return adamData.inputWord.ToUint();
}

unsigned ADAMInterface::ConvertADAMDataStatusToUint() const {
    std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
    return static_cast<unsigned>(adamData.status);
}

ADAMData ADAMInterface::GetADAMData() {
    // Copying the record and clearing the flag under one lock means a cycle that ends meanwhile is
    // stored afterwards and raises the flag again.
    std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
    hasFreshADAMData = false;
    return adamData;
}

ADAMData ADAMInterface::CurrentADAMData() const {
    std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
    return adamData;
}

// Only the raw reply bytes and the flag are reset; the decoded adamData keeps its bits and status.
void ADAMInterface::ResetBuffers() {
    std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
    std::memset(digitalOutputBuffer, 0, sizeof digitalOutputBuffer);
    std::memset(digitalInputBuffer, 0, sizeof digitalInputBuffer);
    hasFreshADAMData = false;
}

// Changes the status alone: the bits stay, and hasFreshADAMData is not raised.
void ADAMInterface::SetStatus(ADAMDataStatus status) {
    std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
    adamData.status = status;
}

void ADAMInterface::WaitForNextPass(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(mWakeMutex);
    // The predicate is tested before waiting as well, so an Exit that came earlier ends the pause
    // at once and a spurious wake-up does not.
    mWake.wait_for(lock, period, [this] { return !keepThreadAlive; });
}

// Prints from a copy, so the lock is not held during the output.
void ADAMInterface::PrintADAMData() const { CurrentADAMData().Print(); }

void ADAMInterface::PrintADAMData(const ADAMData& data) { data.Print(); }

void ADAMInterface::PrintBuffers() const {
    // Held throughout so that both buffers come from the same cycle; a worker with a result to
    // store waits until the printing is done.
    std::lock_guard<std::mutex> lock(hasFreshADAMDataMutex);
    std::printf("ADAMInterface digital output buffer===========\n");
    for (size_t i = 0; i < sizeof digitalOutputBuffer; ++i) {
        std::printf("%zu=%u\n", i, static_cast<unsigned>(digitalOutputBuffer[i]));
    }
    std::printf("ADAMInterface digital input buffer============\n");
    for (size_t i = 0; i < sizeof digitalInputBuffer; ++i) {
        std::printf("%zu=%u\n", i, static_cast<unsigned>(digitalInputBuffer[i]));
    }
    std::fflush(stdout);
}

void ADAMInterface::FlushInternalBufferOnReconnect() {
    std::printf("No connection. Waiting for reconnection then flushing internal buffer.\n");
    std::fflush(stdout);
    uint8_t chunk[16];
    for (;;) {
        // Only peeks, so the first byte is still there for the loop below to read and count.
        const ssize_t peeked = ReceiveNoWait(chunk, 1, true);
        if (peeked > 0) break;
        // Closed by the module, or no connection: nothing will ever come to flush.
        if (peeked == 0 || (errno != EAGAIN && errno != EINTR) || !keepThreadAlive) return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ssize_t count;
    // With 40 bytes waiting, full chunks give 16, 16 and 8; the next call finds nothing and ends
    // the loop.
    while ((count = ReceiveNoWait(chunk, sizeof chunk, false)) >= 1) {
        std::printf("%zd bytes flushed.\n", count);
    }
    std::fflush(stdout);
}
