#include "WeldRecordHandlers.h"

#include <iostream>
#include <mutex>

#include "KelvaneErrorLog.h"
#include "Sampler.h"
#include "VirnGlobals.h"

namespace KelvaneVIRN {

namespace {

struct ReplayKind {
    const char* channel;
    const char* printPrefix;  // followed by the status on standard output
    const char* logLine;      // "{}" takes the status
};

constexpr ReplayKind kStart{channel::kDelayedWeldTriggerStart, "Error while handling Start - ",
                            "Error while handling Start - {}"};
constexpr ReplayKind kTrace{channel::kDelayedWeldTraceData, "Trace - ", "Error while handling Trace - {}"};
constexpr ReplayKind kEnd{channel::kDelayedWeldTriggerEnd, "Error while handling End - ",
                          "Error while handling End - {}"};

template <typename Work>
void handleReplay(BusHandlerContext& context, const ReplayKind& kind, const std::string& id, Work work) {
    int status = -1;
    if (!gPoweringDownNow && gIsConnectedToInternet) {
        status = work(context.sampler);
    }
    if (status != 0 && status != -22) {
        // -5 is this card's failure, not the cloud's: the link keeps its state.
        if (status != -5) {
            gIsConnectedToInternet = false;
        }
        if (KelvaneErrorLog::gVerbosity >= 0) {
            std::cout << kind.printPrefix << status << std::endl;
        }
        KLOG_ERROR(fmt::runtime(kind.logLine), status);
    } else {
        gIsConnectedToInternet = true;
    }
    // -5: the bodies went out but the sampler's state is not on the card, so the record stays in
    // the repository: its replay finds the state saved (the sampler saves it first) and takes the
    // copy as done. -22: never deliverable.
    publishConfirmation(context, id, kind.channel, status == 0 || status == -22);
}

}  // namespace

void onWeldTriggerStart(BusHandlerContext& context, Kelvane::WeldTriggerStart& /*start*/) {
    if (gPoweringDownNow) {
        return;
    }
    gIsWeldInProgress = true;
    context.keepalive.DelayKeepAlive();
}

void onWeldTriggerEnd(BusHandlerContext& context, Kelvane::WeldTriggerEnd& /*end*/) {
    gIsWeldInProgress = false;
    const Kelvane::DateTime now = context.now();
    std::lock_guard<std::mutex> lock(gEndTimeOfLastWeldMutex);
    gEndTimeOfLastWeld = now;
}

void onDelayedWeldTriggerStart(BusHandlerContext& context, Kelvane::WeldTriggerStart& start) {
    handleReplay(context, kStart, start.getId(), [&start](Sampler& s) { return s.accept_startWeld(&start); });
}

void onDelayedWeldTraceData(BusHandlerContext& context, Kelvane::WeldTraceData& sample) {
    handleReplay(context, kTrace, sample.getId(),
                 [&sample](Sampler& s) { return s.accept_weldData(&sample); });
}

void onDelayedWeldTriggerEnd(BusHandlerContext& context, Kelvane::WeldTriggerEnd& end) {
    handleReplay(context, kEnd, end.getId(), [&end](Sampler& s) { return s.accept_endWeld(&end); });
}

}  // namespace KelvaneVIRN
