#ifndef BLFOBJECTSTREAMREADER_H
#define BLFOBJECTSTREAMREADER_H

#include "blffilestatistics.h"
#include "blfobjectheaderbase.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct z_stream_s z_stream;

namespace Vector {
namespace BLF {
namespace detail {

// Reads a BLF file: the header, then the log containers one after the
// other, and cuts the object stream into objects.
//
// Threads: objects are cut and built in the caller's thread. With workers
// (the default where the process may use more than one core), up to
// MaxWorkers threads, started at the first container needed, take turns to
// read the next container from the file and inflate it, ahead of the
// caller, which takes the containers in file order (and, rather than wait
// for one, reads and inflates the next one no worker has begun). At most
// SlotsPerWorker containers per worker are read ahead, and none is begun
// while ReadAheadBytes inflated bytes are ahead (so at least one, whatever
// its size, and never many of the largest). Without workers each container
// is read and inflated in the caller's thread when its bytes are needed. close() and the destructor stop the workers; a worker finishes
// the container it is inflating first.
//
// Memory stays bounded whatever the file claims: an object is buffered
// whole only when it is of a modelled type and at most MaxObjectSize bytes
// (everything else is stepped over while streaming), and a container may
// hold at most MaxPayloadSize bytes of the stream (writers use 128 KiB).
//
// Every fault throws Exception; its text tells where it was met. Objects
// complete before the fault have all been returned by then: a fault found
// in a container read ahead is kept until the caller reaches it.
//
// Objects of a modelled type that are too short for their layout are
// stepped over, counted and reported: the end of the stream then throws
// Exception with their count and the first one's position (a fault met
// later carries the same note), so no object is lost without a word.
//
// Some writers (python-can) put up to 3 zero bytes after an object to align
// the next one, without counting them in the object size. Where a signature
// is expected and the bytes are zero, up to 3 of them are stepped over.
class ObjectStreamReader
{
public:
    static constexpr uint32_t MaxObjectSize = 64 * 1024;
    static constexpr uint32_t MaxPayloadSize = 64 * 1024 * 1024;
    static constexpr unsigned MaxWorkers = 4;
    static constexpr unsigned SlotsPerWorker = 2;
    static constexpr uint64_t ReadAheadBytes = 16 * 1024 * 1024;

    // workers: threads inflating ahead (at most MaxWorkers); negative picks
    // them by the cores the process may use, 0 inflates in the caller's
    // thread.
    explicit ObjectStreamReader(int workers = -1);
    ~ObjectStreamReader();
    ObjectStreamReader(const ObjectStreamReader &) = delete;
    ObjectStreamReader &operator=(const ObjectStreamReader &) = delete;

    // False when the path cannot be opened for reading.
    bool open(const char *path);
    // Reads and checks the file header.
    void readFileStatistics(FileStatistics &statistics);
    // The next object of a modelled type (the caller owns it), or null at
    // the end of the stream.
    ObjectHeaderBase *next();
    // Stops the workers and closes the file.
    void close();

private:
    // One log container read from the file: its slice of the object stream
    // is out[Headroom, Headroom + produced) once inflated. The room in front
    // takes the unconsumed bytes of the stream before it (always fewer than
    // MaxObjectSize), so that an object across containers lies in one piece.
    struct Container
    {
        static constexpr size_t Headroom = MaxObjectSize;
        enum Result { Ok, End, Failed };
        enum State { Free, Busy, Done }; // with workers only
        State state = Free;
        Result result = Ok;
        std::string error; // when Failed: the fault, met at file offset at
        uint64_t at = 0; // file offset of the container
        uint64_t nextOffset = 0; // file offset after it and its padding
        uint16_t method = 0;
        uint32_t payload = 0; // bytes stored in the file
        uint32_t produced = 0; // bytes of the object stream
        std::vector<uint8_t> compressed;
        std::vector<uint8_t> out;
    };

    [[noreturn]] void fail(const std::string &text, uint64_t fileOffset) const;
    [[noreturn]] void failInStream(const std::string &text, uint64_t streamOffset) const;
    uint64_t fileOffsetOf(uint64_t streamOffset) const;
    size_t available() const { return m_end - m_begin; }

    std::string shortObjectsNote() const;

    bool readBytes(void *to, size_t count);
    // Reads the container at file offset at (where the file stands) into c:
    // its header and payload, stored payloads straight into c.out. Sets
    // c.result; never throws. Runs in the caller's thread, or in a worker
    // holding m_mutex.
    void readContainer(Container &c, uint64_t at);
    // Inflates a zlib container read by readContainer; on a fault sets
    // c.result to Failed. z is initialised on first use.
    static void inflateContainer(Container &c, z_stream &z, bool &ready);
    // Appends c's slice to the unconsumed bytes; c keeps the old buffer.
    void take(Container &c);
    bool pullContainer();
    bool ensure(size_t count);
    bool skip(uint64_t count);

    // Marks the next slot in ring order Busy and reads its container into
    // it; m_mutex held, the slot Free.
    Container &claimLocked();
    void startWorkers();
    void stopWorkers();
    void workerLoop();

    std::FILE *m_file = nullptr;
    uint64_t m_fileSize = 0;
    uint64_t m_fileOffset = 0; // where the next container to take starts

    // The object stream bytes in memory: [m_begin, m_end) not yet consumed;
    // m_buffer[0] is at stream offset m_streamBase (modulo 2^64: with the
    // room in front of a container's slice it may lie "before" offset 0;
    // only m_streamBase + an index is used).
    std::vector<uint8_t> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    uint64_t m_streamBase = 0;
    uint64_t m_trimmedAt = 0; // the stream offset m_segments was last trimmed to

    // Where each container's bytes begin in the stream, for fault positions.
    struct Segment
    {
        uint64_t streamOffset;
        uint64_t fileOffset;
    };
    std::vector<Segment> m_segments;

    // Objects stepped over as too short for their type, and where the
    // first of them was.
    uint64_t m_shortObjects = 0;
    std::string m_firstShortObject;

    // Without workers: the container being read. The caller's inflater,
    // with workers too.
    Container m_inline;
    std::unique_ptr<z_stream> m_inflate;
    bool m_inflateReady = false;

    // With workers: containers are claimed and taken in ring order. Slot
    // states, the claim position, m_readOffset and the file itself belong
    // to m_mutex while workers run; a Busy slot belongs to its worker, a
    // Done one to the caller.
    const unsigned m_workerCount;
    std::vector<Container> m_slots;
    size_t m_claimNext = 0;
    size_t m_takeNext = 0;
    uint64_t m_readOffset = 0; // where the next container to claim starts
    uint64_t m_bytesAhead = 0; // inflated bytes claimed and not taken
    bool m_readEnd = false; // the end of the file or a fault reading it met
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_workDone;
};

} // namespace detail
} // namespace BLF
} // namespace Vector

#endif // BLFOBJECTSTREAMREADER_H
