#ifndef BLFOBJECTSTREAMWRITER_H
#define BLFOBJECTSTREAMWRITER_H

#include "blffilestatistics.h"
#include "blfobjectheaderbase.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct z_stream_s z_stream;

namespace Vector {
namespace BLF {
namespace detail {

// Writes a BLF file: the header at open, then the object stream cut into
// slices of exactly containerSize bytes, each compressed into one log
// container, and at finish the remainder, the closing empty container and
// the final header.
//
// Threads: objects are serialised in the caller's thread into the slice
// being filled. Full slices are compressed by up to MaxWorkers worker
// threads, started with the first full slice (a file of one slice never
// starts one); the caller writes the finished containers to the file in
// stream order. At most SlotsPerWorker slices per worker are in memory; the
// caller waits when all are busy.
//
// Faults (zlib, the disk) are kept as the first error; everything after
// one is dropped, and finish then leaves the header as written at open
// (sizes and counts 0), so the file does not claim to be complete.
class ObjectStreamWriter
{
public:
    static constexpr unsigned MaxWorkers = 3;
    static constexpr unsigned SlotsPerWorker = 2;

    ObjectStreamWriter(uint32_t containerSize, int compressionLevel);
    ~ObjectStreamWriter();
    ObjectStreamWriter(const ObjectStreamWriter &) = delete;
    ObjectStreamWriter &operator=(const ObjectStreamWriter &) = delete;

    // False when the path cannot be created. Writes the header with its
    // sizes and counts 0.
    bool open(const char *path, const FileStatistics &statistics);
    // Appends one object to the stream.
    void write(ObjectHeaderBase &object);
    // Writes the rest and the final header (on success, also into
    // statistics) and closes the file.
    void finish(FileStatistics &statistics);

    bool failed() const { return !m_error.empty(); }
    const std::string &error() const { return m_error; }

private:
    struct Slot
    {
        enum State { Free, Queued, Done };
        std::vector<uint8_t> raw; // the slice; containerSize bytes
        uint32_t rawLength = 0;
        std::vector<uint8_t> container; // header, payload and padding
        State state = Free;
        std::string error;
    };

    void append(const uint8_t *data, uint32_t count);
    void submitFilled();
    void writeReady(bool wait);
    void writeContainer(Slot &slot);
    void writeBytes(const void *data, size_t count);
    void setError(const std::string &text);
    void startWorkers();
    void stopWorkers();
    void workerLoop();
    // Compresses slot.raw into slot.container; false with slot.error set on
    // a zlib fault. deflater is initialised on first use.
    bool compress(Slot &slot, z_stream &deflater, bool &deflaterReady) const;

    const uint32_t m_containerSize;
    const int m_level;
    std::FILE *m_file = nullptr;
    std::string m_error;

    uint64_t m_fileOffset = 0;
    uint64_t m_uncompressedSize = 0;
    uint32_t m_objectCount = 0;
    std::vector<uint8_t> m_scratch; // an object that does not fit the slice

    // Slots are filled and written in ring order: m_fill is being filled,
    // m_writeNext is the oldest submitted one not yet on disk.
    std::vector<Slot> m_slots;
    size_t m_fill = 0;
    size_t m_writeNext = 0;
    size_t m_inFlight = 0;

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_workDone;
    std::deque<size_t> m_queue;
    bool m_stopping = false;

    std::unique_ptr<z_stream> m_deflater; // the caller's, for inline work
    bool m_deflaterReady = false;
};

} // namespace detail
} // namespace BLF
} // namespace Vector

#endif // BLFOBJECTSTREAMWRITER_H
