#pragma once
// The interface of KelvaneModule's two weld-data streams: the cloud stream publishes a weld's
// start, trace samples and end on the bus, the PC stream sends them over the weld-data socket.
// The shim starts one of them, chosen by the product mode, and drives it through this interface.
//
// Main thread only: the shim calls every operation inside its update pass, under its mutex.

#include <string>

class ShimData;

class TarrowindWeldDataStream {
  public:
    // Remembers the shim data the stream reads (not owned; it outlives the stream's use).
    virtual void SetData(ShimData& inData) = 0;
    // Connects the stream's own client to the socket: up to 100 attempts, 100 ms apart, so it
    // blocks up to about 10 s. True when connected.
    virtual bool Start(std::string const& pathToUnixFile) = 0;
    // One step of weld detection; once per main-loop pass, after the machine's changed records
    // were copied into the shim data and before its last-seen counters are synced.
    virtual void Update() = 0;
    // The machine went away in the middle of a weld: no weld record will come, so the open weld
    // ends now with the samples it has (nothing happens when no weld is open).
    virtual void EndInterruptedWeld() = 0;

  protected:
    // The shim owns the streams as members and never deletes one through this type.
    ~TarrowindWeldDataStream() = default;
};

// The socket a stream connects to: in PC mode the weld-data socket, in cloud mode the bus socket
// the program itself was started on (its -s option), since the cloud stream is a bus client.
std::string GetWeldDataStreamPath(bool quorvantineMode, const std::string& busSocketPath);
