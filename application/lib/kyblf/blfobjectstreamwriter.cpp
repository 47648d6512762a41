/*
 * Packs serialised objects into equal slices and turns each slice into a log container, using a
 * ring of slots shared by the caller and the compressing threads. The caller fills a slot and
 * queues its index, a worker compresses it and marks it Done, and the caller writes it to the file
 * and frees it. m_mutex guards the queue and this hand-over, while the ring positions and the file
 * belong to the caller alone. The order of calls is open(), write() as often as needed, then
 * finish(); faults are recorded in m_error, not thrown.
 */
#include "blfobjectstreamwriter.h"

#include "blflogcontainer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Vector {
namespace BLF {
namespace detail {

namespace {

const char *const CompressError = "File::uncompressedFile2CompressedFile(): compress2 error";

// One core is left to the caller's thread: 8 cores give 3 workers, 2 give 1.
// hardware_concurrency() may return 0 when the count is unknown, which also gives 1.
unsigned workerCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::max(1u, std::min(ObjectStreamWriter::MaxWorkers, cores > 1 ? cores - 1 : 1u));
}

} // namespace

// The one slot beyond SlotsPerWorker per worker is the slice being filled while the others are in
// flight: 3 workers make 7 slots.
ObjectStreamWriter::ObjectStreamWriter(uint32_t containerSize, int compressionLevel)
    : m_containerSize(containerSize)
    , m_level(compressionLevel)
    , m_slots(workerCount() * SlotsPerWorker + 1)
    , m_deflater(new z_stream)
{
    // deflateInit() reads the allocator fields; null there selects zlib's own allocator.
    std::memset(m_deflater.get(), 0, sizeof(z_stream));
}

ObjectStreamWriter::~ObjectStreamWriter()
{
    // Comes first because the workers use the slots, and destroying a thread that was not joined
    // ends the process. Without finish(), slices not yet written are dropped.
    stopWorkers();
    if (m_file)
        std::fclose(m_file);
    if (m_deflaterReady)
        deflateEnd(m_deflater.get());
}

// True only says that the file was created; a fault while writing the header shows in failed().
bool ObjectStreamWriter::open(const char *path, const FileStatistics &statistics)
{
    m_file = std::fopen(path, "wb");
    if (!m_file)
        return false;
    // Large buffer: containers go to the file in few system calls.
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
    FileStatistics header = statistics;
    header.fileSize = 0;
    header.uncompressedFileSize = 0;
    header.objectCount = 0;
    header.closingContainerOffset = 0;
    uint8_t bytes[FileStatistics::Size];
    header.write(bytes);
    writeBytes(bytes, sizeof bytes);
    // On disk at once: a file cut off later still shows an unfinished header.
    if (!failed() && std::fflush(m_file) != 0)
        setError(std::string("File::write(): ") + std::strerror(errno) + " (at file offset 0)");
    return true;
}

void ObjectStreamWriter::setError(const std::string &text)
{
    if (m_error.empty())
        m_error = text;
}

void ObjectStreamWriter::writeBytes(const void *data, size_t count)
{
    if (failed())
        return;
    if (std::fwrite(data, 1, count, m_file) != count) {
        setError(std::string("File::write(): ") + std::strerror(errno) + " (at file offset "
                 + std::to_string(m_fileOffset) + ")");
        return;
    }
    // Advances only after a complete write, so a fault reports where its block began.
    m_fileOffset += count;
}

void ObjectStreamWriter::write(ObjectHeaderBase &object)
{
    if (failed())
        return;
    const uint32_t size = object.calculateObjectSize();
    Slot &slot = m_slots[m_fill];
    if (slot.raw.empty())
        slot.raw.resize(m_containerSize);
    // The subtraction cannot wrap: a slice is submitted the moment it is full, so rawLength stays
    // below m_containerSize between calls.
    if (size <= m_containerSize - slot.rawLength) {
        object.write(slot.raw.data() + slot.rawLength);
        slot.rawLength += size;
        if (slot.rawLength == m_containerSize)
            submitFilled();
    } else {
        if (m_scratch.size() < size)
            m_scratch.resize(size);
        // An object that crosses the slice's end is serialised whole, then cut: with 72 bytes of
        // room, a 100-byte object puts 72 bytes in this slice and 28 in the next.
        object.write(m_scratch.data());
        append(m_scratch.data(), size);
    }
    // Restore point containers go into the stream but are left out of the count.
    if (object.objectType != ObjectType::RESTORE_POINT_CONTAINER)
        ++m_objectCount;
}

void ObjectStreamWriter::append(const uint8_t *data, uint32_t count)
{
    while (count != 0 && !failed()) {
        // Looked up anew in each round, since submitFilled() moves m_fill.
        Slot &slot = m_slots[m_fill];
        if (slot.raw.empty())
            slot.raw.resize(m_containerSize);
        const uint32_t part = std::min(count, m_containerSize - slot.rawLength);
        std::memcpy(slot.raw.data() + slot.rawLength, data, part);
        slot.rawLength += part;
        data += part;
        count -= part;
        if (slot.rawLength == m_containerSize)
            submitFilled();
    }
}

void ObjectStreamWriter::submitFilled()
{
    if (m_workers.empty())
        startWorkers();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots[m_fill].state = Slot::Queued;
        m_queue.push_back(m_fill);
    }
    m_workAvailable.notify_one();
    ++m_inFlight;
    m_fill = (m_fill + 1) % m_slots.size();
    // Write what is done; wait only when every slot is in flight, the next
    // one to fill being then the oldest.
    writeReady(false);
    if (m_inFlight == m_slots.size())
        writeReady(true);
}

// Without wait, writes the finished slots from the oldest on and stops at the first unfinished
// one, even if later ones are done, which keeps the file in stream order. With wait, blocks for
// the oldest and writes just that one.
void ObjectStreamWriter::writeReady(bool wait)
{
    while (m_inFlight != 0) {
        Slot &slot = m_slots[m_writeNext];
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (wait)
                m_workDone.wait(lock, [&] { return slot.state == Slot::Done; });
            else if (slot.state != Slot::Done)
                return;
        }
        // Done outside the lock, so workers go on during disk access. A worker reaches a slot only
        // through m_queue, and this index is no longer in it.
        writeContainer(slot);
        slot.state = Slot::Free;
        slot.rawLength = 0;
        m_writeNext = (m_writeNext + 1) % m_slots.size();
        --m_inFlight;
        if (wait)
            return;
    }
}

void ObjectStreamWriter::writeContainer(Slot &slot)
{
    // The file offset is added here because a worker cannot know where its container will land.
    if (!slot.error.empty()) {
        setError(slot.error + " (container at file offset " + std::to_string(m_fileOffset) + ")");
        return;
    }
    m_uncompressedSize += LogContainer::PayloadOffset + slot.rawLength;
    writeBytes(slot.container.data(), slot.container.size());
}

// Runs without m_mutex: it changes only the slot and the deflater passed in, and each thread
// brings its own deflater.
bool ObjectStreamWriter::compress(Slot &slot, z_stream &z, bool &ready) const
{
    slot.error.clear();
    LogContainer header;
    header.uncompressedFileSize = slot.rawLength;
    uint32_t payload = 0;
    if (m_level == 0) {
        header.compressionMethod = LogContainer::Stored;
        payload = slot.rawLength;
        slot.container.resize(LogContainer::PayloadOffset + payload + 3);
        // The closing slot has no raw buffer, and memcpy must not be given a null pointer even for
        // 0 bytes.
        if (payload != 0)
            std::memcpy(slot.container.data() + LogContainer::PayloadOffset, slot.raw.data(), payload);
    } else {
        header.compressionMethod = LogContainer::Zlib;
        if (!ready) {
            if (deflateInit(&z, m_level) != Z_OK) {
                slot.error = CompressError;
                return false;
            }
            ready = true;
        } else if (deflateReset(&z) != Z_OK) {
            slot.error = CompressError;
            return false;
        }
        // compressBound() is the worst case, so a single deflate() call can finish the stream;
        // anything but Z_STREAM_END is a fault.
        const uLong bound = compressBound(slot.rawLength);
        slot.container.resize(LogContainer::PayloadOffset + bound + 3);
        z.next_in = slot.raw.data();
        z.avail_in = slot.rawLength;
        z.next_out = slot.container.data() + LogContainer::PayloadOffset;
        z.avail_out = static_cast<uInt>(bound);
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
            slot.error = CompressError;
            return false;
        }
        payload = static_cast<uint32_t>(bound - z.avail_out);
    }
    header.writeHeader(slot.container.data(), payload);
    const uint32_t padding = LogContainer::paddingAfter(header.objectSize);
    // The buffer is reused, so old bytes could otherwise end up in the padding.
    std::memset(slot.container.data() + header.objectSize, 0, padding);
    slot.container.resize(header.objectSize + padding);
    return true;
}

void ObjectStreamWriter::startWorkers()
{
    const unsigned count = workerCount();
    for (unsigned i = 0; i < count; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

void ObjectStreamWriter::stopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so that a worker about to sleep cannot miss the wake-up.
        m_stopping = true;
    }
    m_workAvailable.notify_all();
    for (std::thread &t : m_workers)
        t.join();
    m_workers.clear();
}

void ObjectStreamWriter::workerLoop()
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    bool ready = false;
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_workAvailable.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // An empty queue here means stopping; slices still queued are compressed before the
            // thread ends.
            if (m_queue.empty())
                break;
            index = m_queue.front();
            m_queue.pop_front();
        }
        compress(m_slots[index], z, ready);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Marked Done after a zlib fault too, or the caller would wait forever; slot.error
            // carries the fault.
            m_slots[index].state = Slot::Done;
        }
        m_workDone.notify_all();
    }
    if (ready)
        deflateEnd(&z);
}

void ObjectStreamWriter::finish(FileStatistics &statistics)
{
    if (!m_file)
        return;
    // The remainder of the stream is one more container, empty or not.
    Slot &last = m_slots[m_fill];
    // No workers means that no slice was ever submitted, so nothing is ahead of this one.
    if (m_workers.empty()) {
        if (!failed()) {
            compress(last, *m_deflater, m_deflaterReady);
            writeContainer(last);
        }
    } else {
        // Queued behind the earlier slices, even when partly filled or empty, and all are written
        // before the closing offset is taken.
        submitFilled();
        while (m_inFlight != 0)
            writeReady(true);
    }
    stopWorkers();

    // The closing container: empty.
    Slot closing;
    const uint64_t closingOffset = m_fileOffset;
    if (!failed()) {
        compress(closing, *m_deflater, m_deflaterReady);
        writeContainer(closing);
    }

    if (!failed()) {
        FileStatistics header = statistics;
        header.fileSize = m_fileOffset;
        header.uncompressedFileSize = m_uncompressedSize;
        header.objectCount = m_objectCount;
        header.closingContainerOffset = closingOffset;
        uint8_t bytes[FileStatistics::Size];
        header.write(bytes);
        const uint64_t end = m_fileOffset;
        // Flushed before the header is replaced: if the containers cannot be written out, the zero
        // sizes stay.
        if (std::fflush(m_file) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0) {
            setError(std::string("File::close(): ") + std::strerror(errno));
        } else {
            // Makes a fault in this write report offset 0.
            m_fileOffset = 0;
            writeBytes(bytes, sizeof bytes);
            m_fileOffset = end;
        }
        if (!failed())
            statistics = header;
    }
    if (std::fclose(m_file) != 0)
        setError(std::string("File::close(): ") + std::strerror(errno));
    m_file = nullptr;
}

} // namespace detail
} // namespace BLF
} // namespace Vector
