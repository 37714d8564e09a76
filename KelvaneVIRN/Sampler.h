#pragma once
// The weld-data sampler: turns the replayed weld records (start, one trace sample per machine
// status, end) into the cloud's start body, trace bodies of averaged rows (one row per 100 ms
// of weld time, a body per 20 s of trace and at the end) and end body.
//
// Its accumulator is written to the state file after every accepted record, so a weld cut by a
// restart continues where it stopped, and before every body goes out with the serial it goes
// under, so that after a crash the body goes again under that serial only, before any later
// record is taken. The results decide whether the data repository may forget
// a record: 0 and -22 mean done (confirm); -5 (the bodies went out, the state is not on the
// card), -11 and anything else mean try again later.
//
// Ownership: the uploader and the keep-alive control are not owned and must outlive the
// sampler; the pending trace body is owned. Thread safety: none; the three entry points run on
// one thread (the service's request worker), one at a time.

#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <string>

#include "CloudUploader.h"
#include "EventTypes.h"
#include "KeepAliveControl.h"
#include "KelvaneTraceDataBody.h"

enum SamplerState : int {
    Idle = 0,
    Welding = 1,
};

class Sampler {
  public:
    // The row period, and the time one sample stands for unless the start says otherwise.
    static constexpr int32_t kIntervalPeriodUs = 100000;
    // A trace body goes out once it covers this much weld time...
    static constexpr int32_t kTraceSendUs = 20000000;
    // ...and after a failed send, again this much later.
    static constexpr int32_t kTraceRetryUs = 5000000;

    // Starts Idle and empty, then recovers the state file when there is one.
    Sampler(KelvaneVIRN::CloudUploader* uploader, KelvaneVIRN::KeepAliveControl* keepAlive,
            const std::string& nvFile);
    virtual ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // Which weld a record belongs to. Trace samples and ends name their weld by its start's tag
    // and time; records stored before they did, and an open weld taken from an older state file,
    // fall back on the sequence and the tag. A record of a weld already taken (its message serial
    // not above the last one taken; the serials of stored records only grow) is a copy: confirmed,
    // never sent again. The serial rule on starts yields to a start newer than every start taken,
    // so a counter file that went back costs copies at worst, never welds. While a state the
    // card refused still cannot be saved, each of the three takes nothing and gives -5.
    //
    // 0 done or a copy of a record already taken; -22 a copy of the open weld's own start, or the
    // upload refused the body; -11 an upload failed (nothing changed, or only the open weld
    // closed); -5 uploaded but the state file was not written. A start of a newer weld while
    // Welding closes the open weld first (its end was lost): its pending rows, then an end body
    // without figures. The weld is open in the state file before its start body goes out; a start
    // body a crash may have cut off goes out again (under its serial) before any later record is
    // taken, which then gives -11 should that upload fail.
    int accept_startWeld(Kelvane::WeldTriggerStart* start);
    // 0 done or a copy (nothing added); -22 not Welding, another weld's sample, or the upload
    // refused the trace body (which is then dropped); -5 the state file was not written. A failed
    // trace upload keeps the rows for another try 5 s of trace later. A sample of a newer weld
    // (its start lost) closes the open weld as a lost end closes it and is refused (-22; -11 when
    // closing failed).
    int accept_weldData(Kelvane::WeldTraceData* sample);
    // 0 done (the sampler is Idle again) or a copy; -22 not Welding, another weld's end, or the
    // upload refused the end body (the weld then stays open, its rows counted sent, for the next
    // weld's record to close with an end of its id alone); -11 an upload failed (nothing
    // forgotten; the replayed end sends the same bodies again); -5 uploaded but the state file was
    // not written. A refused trace body is dropped and the end body still sent. The end of a newer
    // weld closes the open one first.
    int accept_endWeld(Kelvane::WeldTriggerEnd* end);

    // Replaces the state file: 0; -1 when the state cannot be encoded; the negated errno when
    // the file cannot be written (the previous file then stays whole).
    int saveToNV();
    // Saves the state again when its last save failed: 0, or -5 while the file still cannot be
    // written (no record is taken then: confirmed, it would be lost with the state).
    int saveUnsavedState();
    // Restores the state file: 0; -1 when it is missing or does not parse.
    int recoverFromNV();
    // The state file's object, owned by the caller; null when the trace body cannot be encoded.
    cJSON* encode();
    // Restores every member of `object` present with the right type. Returns 0.
    int decode(const cJSON* object);
    // Idle and empty, what it took before forgotten too; removes the state file.
    void reset();
    // Turns the integrated samples into one row once a row period is integrated.
    void pushToTrace(const Kelvane::DateTime& timestamp);

    SamplerState getState() const { return state; }
    int32_t getCurrentSequence() const { return current_sequence; }
    uint32_t getWeldSamples() const { return weld_samples; }
    uint32_t getWeldTimeUs() const { return weld_time_us; }

  private:
    enum class WeldNamed {
        Open,     // the open weld
        Other,    // another weld
        Unnamed,  // the record or the open weld lacks the start's tag and time
    };
    WeldNamed weldNamedBy(int32_t recordTag, const Kelvane::DateTime& recordStart) const;
    // Whether a record with this serial was taken already (copies of it come again).
    bool takenBefore(uint32_t messageSerial) const;
    void noteTaken(uint32_t messageSerial);
    // Idle, the weld's members cleared; what tells copies of the weld just closed stays. The
    // state file is left for the caller to replace (removed, a crash before the next save would
    // forget those too).
    void closeWeld();
    void clearAccumulator();
    void createTraceBody(const Kelvane::DateTime& timestamp);
    // Sends the pending trace body with its offset set; the upload's result.
    int transmitTrace(unsigned int messageSerial);
    // Forgets a pending trace body the upload refused (-22).
    void dropRefusedTrace();
    // Forgets the pending rows, gone for good (sent or refused): later bodies count after them.
    void forgetTrace();
    // Ends the open weld whose end was lost, noticed by a record at `noticedAt`: its pending rows,
    // then an end body of its id alone, each under a serial drawn once and kept in the state file
    // before sending, so a retry after a crash sends them under the same numbers; then Idle. 0, or
    // -11 when an upload failed (rows that went out are not sent again).
    int closeLostWeld(const Kelvane::DateTime& noticedAt);
    // Draws the serials of a weld's last bodies: one for the rows still held (0 when there are
    // none) and one for its end. False, with the error logged and both left as they were, when
    // either cannot be drawn.
    bool drawClosingSerials(bool rowsPending, uint32_t& rowsSerial, uint32_t& endSerial);
    // Whether a trace sample of the current weld has been added.
    bool sampleTaken() const;
    // The start body of `start` under the record's serial; the upload's result.
    int transmitStart(Kelvane::WeldTriggerStart& start, const std::string& weldId);
    // Sends the open weld's start body again when a crash may have come between queueing it and
    // saving the state: 0 (sent, nothing pending, or refused: the weld is then dropped as a
    // refused start drops it); -11 when the upload failed.
    int sendPendingStart();
    // Sends what the state file holds as going out when a crash may have cut it off, under the
    // serials saved with it, before any later record is taken: the start body, the open weld's
    // trace body, an end's bodies. 0, or -11 when an upload failed.
    int sendPendingBodies();
    // Sends the pending trace body under trace_serial; the upload's result (the rows are then
    // counted sent, dropped on -22, or kept for a later body).
    int sendPendingTrace();
    // The end's bodies, written ahead to the state file: the pending rows, then the end body,
    // then Idle. 0, -22 the end body was refused (the rows count as sent; the weld stays open),
    // -11 an upload or the write-ahead failed, -5 the final save failed.
    int finishEnd(Kelvane::WeldTriggerEnd& end);

    KelvaneVIRN::CloudUploader* webInterface;
    KelvaneVIRN::KeepAliveControl* keepalive;
    SamplerState state = Idle;
    uint32_t integrator_samples = 0;
    // 64 bits: a sample period longer than the row period leaves time over with every sample.
    int64_t integrator_time_us = 0;
    int32_t interval_period_out_us = kIntervalPeriodUs;
    int32_t interval_period_in_us = kIntervalPeriodUs;
    double amps_sum = 0;
    double volts_sum = 0;
    double wfs_sum = 0;
    double gas_sum = 0;
    double power_sum = 0;
    std::unique_ptr<Kelvane::Kelvane_TraceDataBody> trace;
    int32_t trace_time_us = 0;
    std::string weld_id;
    int32_t tag = 0;
    int32_t current_sequence = 0;
    uint32_t weld_time_us = 0;
    uint32_t weld_time_us_multiplier = 0;
    uint32_t weld_samples = 0;
    // The open weld's start time in milliseconds since the epoch, as records name it; 0 when
    // unknown (a weld taken from a state file written before records named their weld).
    int64_t start_ms = 0;
    // The latest start time of any weld taken, and the serial of the last record taken: both
    // outlive the weld, to tell copies of closed welds.
    int64_t newest_start_ms = 0;
    uint32_t last_serial = 0;
    // Serials of the closing bodies of a weld whose end was lost; 0 until drawn.
    uint32_t closing_trace_serial = 0;
    uint32_t closing_end_serial = 0;
    // The open weld's start record while its start body may not have gone out: saved before the
    // body is queued, so that a crash in between leaves it to be sent again (under its serial)
    // even when the repository lost the record too; empty otherwise.
    std::string start_record;
    // The serial the pending trace body goes out under, saved before it goes; 0 when none is
    // going out. The body goes as it stands in the state file, no row added.
    uint32_t trace_serial = 0;
    // The end record whose bodies are going out (trace rows under trace_serial, then the end),
    // saved before either goes; empty otherwise.
    std::string end_record;
    std::string nvFile;
    // The last save of the state file failed: what the sampler has taken since the file was last
    // written would be lost with a power cut.
    bool state_unsaved = false;
};
