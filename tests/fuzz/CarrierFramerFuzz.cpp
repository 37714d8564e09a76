// The carrier link's receive side: the input is the byte stream from the carrier's UART, handed
// to the framer one byte per read as the port does. Every frame handed out goes back to the pool
// and must hold the bytes its header announces.

#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "IBufferedSerial.h"
#include "PacketFramer.h"
#include "PacketPool.h"

namespace {

// A port whose receive side is the fuzz input; writes go nowhere.
class InputSerial : public IBufferedSerial {
  public:
    InputSerial(const uint8_t* data, size_t size) : mData(data), mLeft(size) {}
    bool_t ReadByte(uint8_t& byte) override {
        if (mLeft == 0) {
            return false;
        }
        byte = *mData++;
        --mLeft;
        return true;
    }
    void WriteBytes(const uint8_t*, uint16_t) override {}
    bool drained() const { return mLeft == 0; }

  private:
    const uint8_t* mData;
    size_t mLeft;
};

constexpr uint8_t kStartByte = 0x0A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    // Every packet is back in the pool at the end of each input: the framer frees its working
    // packet when it goes, and handed-out frames are freed below.
    static std::unique_ptr<Packet[]> packets = std::make_unique<Packet[]>(2);
    static PacketPool pool(packets.get(), 2);
    InputSerial serial(data, size);
    PacketFramer framer(serial, pool, kStartByte);
    // Each round reads at least one byte or hands out a frame, so the input bounds the loop.
    for (size_t rounds = 0; rounds <= size && !serial.drained(); ++rounds) {
        Packet* packet = nullptr;
        const uint8_t status = framer.Process(packet);
        if (packet != nullptr) {
            if (status != PacketFramer::RxPacketIsValid) {
                std::abort();
            }
            const uint8_t* frame = static_cast<uint8_t*>(*packet);
            const size_t announced = frame[2] | (frame[3] << 8);
            const size_t expected =
                PacketFramer::kHeaderSize + announced + (announced > 0 ? PacketFramer::kCrcSize : 0);
            if (frame[0] != kStartByte || packet->Size() != expected) {
                std::abort();
            }
            pool.Free(*packet);
        }
    }
    return 0;
}
