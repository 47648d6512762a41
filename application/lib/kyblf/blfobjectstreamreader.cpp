/*
 * Joins the payloads of a file's log containers into one byte stream and cuts objects out of it.
 * next() asks ensure() or skip() for bytes, these call pullContainer(), and take() puts each new
 * slice behind the unconsumed tail, so an object may span containers. With workers, a ring of
 * slots carries the containers in file order: claimLocked() reads one under the mutex, inflation
 * runs outside it, and the caller takes the slots in the same order. After open(),
 * readFileStatistics() must run before next(), as it sets where the first container starts.
 */
#include "blfobjectstreamreader.h"

#include "blfbytes.h"
#include "blfexception.h"
#include "blffile.h"
#include "blflogcontainer.h"

#include <sched.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Vector {
namespace BLF {
namespace detail {

namespace {

const char *const BeyondEndOfFile = "File::compressedFile2UncompressedFile(): Read beyond end of file.";
const char *const BeyondEndOfStream = "File::uncompressedFile2ReadWriteQueue(): Read beyond end of file.";
const char *const BadObjectSignature = "ObjectHeaderBase::read(): Object signature doesn't match at this position.";
const char *const UnexpectedSize = "LogContainer::uncompress(): unexpected uncompressedSize";
const char *const UncompressError = "LogContainer::uncompress(): uncompress error";

// A buffer grown past this for an unusually large container is given back
// once the container is done with.
constexpr size_t KeepCapacity = 4 * 1024 * 1024;

// The cores this process may run on (its affinity mask where there is one).
unsigned usableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(CPU_COUNT(&set));
#endif
    // May be 0 when the count is unknown.
    return std::thread::hardware_concurrency();
}

// One core for the caller, the others (up to MaxWorkers) inflate; none on a
// single core, where a worker would only take turns with the caller.
unsigned defaultWorkerCount()
{
    const unsigned cores = usableCores();
    // Testing for more than 1 also keeps a count of 0 from wrapping around in cores - 1.
    return cores > 1 ? std::min(ObjectStreamReader::MaxWorkers, cores - 1) : 0;
}

void release(std::vector<uint8_t> &buffer)
{
    // Swapping with an empty vector frees the memory, which clear() would keep.
    if (buffer.capacity() > KeepCapacity)
        std::vector<uint8_t>().swap(buffer);
}

} // namespace

// The slots are sized from m_workerCount, so that member must be initialised before m_slots.
// Without workers there are no slots, and m_inline is used instead.
ObjectStreamReader::ObjectStreamReader(int workers)
    : m_inflate(new z_stream)
    , m_workerCount(workers < 0 ? defaultWorkerCount() : std::min(unsigned(workers), MaxWorkers))
    , m_slots(m_workerCount * SlotsPerWorker)
{
    // Zeroed allocator fields make zlib use its own default allocator.
    std::memset(m_inflate.get(), 0, sizeof(z_stream));
}

ObjectStreamReader::~ObjectStreamReader()
{
    // close() keeps the caller's zlib state, so a reader opened again can reuse it; it is freed
    // only here.
    close();
    if (m_inflateReady)
        inflateEnd(m_inflate.get());
}

bool ObjectStreamReader::open(const char *path)
{
    close();
    m_file = std::fopen(path, "rb");
    if (!m_file)
        return false;
    struct stat st;
    // The bounds in readContainer() rest on the file size, which only a regular file gives
    // dependably.
    if (fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return false;
    }
    m_fileSize = static_cast<uint64_t>(st.st_size);
    return true;
}

void ObjectStreamReader::close()
{
    // The workers are joined first, because they use the file and the slots reset below.
    stopWorkers();
    for (Container &c : m_slots)
        c.state = Container::Free;
    m_claimNext = m_takeNext = 0;
    m_readOffset = m_bytesAhead = 0;
    m_readEnd = m_stopping = false;
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_fileSize = m_fileOffset = 0;
    m_begin = m_end = 0;
    m_streamBase = m_trimmedAt = 0;
    m_segments.clear();
    m_shortObjects = 0;
    m_firstShortObject.clear();
}

void ObjectStreamReader::fail(const std::string &text, uint64_t fileOffset) const
{
    std::string what = text + " (at file offset " + std::to_string(fileOffset) + ")";
    // After a fault the reading does not get to the report at the stream's end, so short objects
    // are mentioned here.
    if (m_shortObjects != 0)
        what += "; before that, " + shortObjectsNote();
    throw Exception(what);
}

void ObjectStreamReader::failInStream(const std::string &text, uint64_t streamOffset) const
{
    std::string what = text + " (object at stream offset " + std::to_string(streamOffset)
        + ", in the container at file offset " + std::to_string(fileOffsetOf(streamOffset)) + ")";
    if (m_shortObjects != 0)
        what += "; before that, " + shortObjectsNote();
    throw Exception(what);
}

std::string ObjectStreamReader::shortObjectsNote() const
{
    return std::to_string(m_shortObjects)
        + (m_shortObjects == 1 ? " object was too short for its type" : " objects were too short for their type")
        + " and stepped over, the first " + m_firstShortObject;
}

uint64_t ObjectStreamReader::fileOffsetOf(uint64_t streamOffset) const
{
    // The last segment that starts at or before streamOffset holds it: with starts 0, 1000 and
    // 2000, offset 1500 gives the second. With no segment, the offset of the next container is the
    // answer.
    uint64_t at = m_fileOffset;
    for (const Segment &s : m_segments) {
        if (s.streamOffset > streamOffset)
            break;
        at = s.fileOffset;
    }
    return at;
}

bool ObjectStreamReader::readBytes(void *to, size_t count)
{
    // Reads on from the current position without seeking, so containers have to be read in order,
    // padding included.
    return std::fread(to, 1, count, m_file) == count;
}

void ObjectStreamReader::readFileStatistics(FileStatistics &statistics)
{
    uint8_t header[FileStatistics::Size];
    if (m_fileSize < FileStatistics::Size || !readBytes(header, sizeof header))
        fail("FileStatistics::read(): File is shorter than its header.", 0);
    if (bytes::u32(header) != FileStatistics::Signature)
        throw Exception("FileStatistics::read(): File signature doesn't match at this position.");
    statistics.read(header);
    m_fileOffset = FileStatistics::Size;
}

void ObjectStreamReader::readContainer(Container &c, uint64_t at)
{
    // Faults are left in c instead of thrown, so the caller meets them only when it reaches this
    // container, after the objects before it.
    c.at = at;
    // Assumed until the last line, so the early returns need to set only the error text.
    c.result = Container::Failed;
    c.error.clear();
    // Ending exactly between containers is no fault; 1 to 31 bytes left over are a cut-off header.
    if (at >= m_fileSize) {
        c.result = Container::End;
        return;
    }
    const uint64_t left = m_fileSize - at;
    uint8_t header[LogContainer::PayloadOffset];
    if (left < sizeof header) {
        c.error = BeyondEndOfFile;
        return;
    }
    if (!readBytes(header, sizeof header)) {
        c.error = std::string("File::read(): ") + std::strerror(errno);
        return;
    }
    if (bytes::u32(header) != ObjectSignature) {
        c.error = BadObjectSignature;
        return;
    }
    LogContainer container;
    container.readHeader(header);
    if (container.objectType != ObjectType::LOG_CONTAINER) {
        c.error = "File::compressedFile2UncompressedFile(): Object read for inflation is not a log container.";
        return;
    }
    if (container.objectSize < LogContainer::PayloadOffset) {
        c.error = "LogContainer::read(): Object size is smaller than the container header.";
        return;
    }
    const uint32_t payload = container.objectSize - LogContainer::PayloadOffset;
    // left is at least 32 here, so the subtraction cannot wrap.
    if (payload > left - sizeof header) {
        c.error = BeyondEndOfFile;
        return;
    }

    uint32_t produced = 0;
    switch (container.compressionMethod) {
    case LogContainer::Stored:
        if (payload > MaxPayloadSize) {
            c.error = "LogContainer::read(): Container is larger than a reader accepts.";
            return;
        }
        // For a stored container the payload length counts, and uncompressedFileSize is ignored.
        produced = payload;
        break;
    case LogContainer::Zlib:
        // zlib expands by at most about 1032:1; anything claiming more is
        // damaged and must not make us allocate for it.
        if (container.uncompressedFileSize > MaxPayloadSize
            || container.uncompressedFileSize / 1032 > uint64_t(payload) + 1) {
            c.error = UnexpectedSize;
            return;
        }
        produced = container.uncompressedFileSize;
        break;
    default:
        c.error = "LogContainer::uncompress(): unknown compression method";
        return;
    }
    c.method = container.compressionMethod;
    c.payload = payload;
    c.produced = produced;

    // One spare byte behind the slice lets inflate tell a longer stream
    // from an exact one.
    if (c.out.size() < Container::Headroom + produced + 1)
        c.out.resize(Container::Headroom + produced + 1);
    // A stored payload is read straight into its final place, and inflateContainer() then leaves
    // it alone.
    if (c.method == LogContainer::Stored) {
        if (payload != 0 && !readBytes(c.out.data() + Container::Headroom, payload)) {
            c.error = BeyondEndOfFile;
            return;
        }
    } else {
        // The buffer only grows here and may be longer than this payload; c.payload gives the
        // length in use.
        if (c.compressed.size() < payload)
            c.compressed.resize(payload);
        if (payload != 0 && !readBytes(c.compressed.data(), payload)) {
            c.error = BeyondEndOfFile;
            return;
        }
    }

    // The padding after the container; a file may end without it.
    const uint64_t next = at + container.objectSize + LogContainer::paddingAfter(container.objectSize);
    // A container of 101 bytes at offset 144 ends at 245 and has 101 % 4 = 1 byte of padding, so
    // next is 246. If the file ends at 245, the padding to read is 0.
    const uint64_t padding = std::min(next, m_fileSize) - (at + container.objectSize);
    if (padding != 0) {
        uint8_t skipped[4];
        if (!readBytes(skipped, size_t(padding))) {
            c.error = BeyondEndOfFile;
            return;
        }
    }
    c.nextOffset = std::min(next, m_fileSize);
    c.result = Container::Ok;
}

void ObjectStreamReader::inflateContainer(Container &c, z_stream &z, bool &ready)
{
    // The end, a failed container and a stored one pass through unchanged.
    if (c.result != Container::Ok || c.method != LogContainer::Zlib)
        return;
    c.result = Container::Failed;
    if (!ready) {
        if (inflateInit(&z) != Z_OK) {
            c.error = UncompressError;
            return;
        }
        ready = true;
    } else {
        // Keeps zlib's memory from the previous container and sets total_out back to 0, which the
        // length check below needs.
        inflateReset(&z);
    }
    z.next_in = c.compressed.data();
    z.avail_in = c.payload;
    z.next_out = c.out.data() + Container::Headroom;
    // With produced = 100, room for 101 bytes is offered. A stream of 90 or 101 bytes ends with
    // the wrong total, and one of 200 fills the room and stops with Z_BUF_ERROR.
    z.avail_out = c.produced + 1;
    const int rc = inflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) {
        if (z.total_out != c.produced) {
            c.error = UnexpectedSize;
            return;
        }
    } else if (rc == Z_BUF_ERROR && z.avail_out == 0) {
        c.error = UnexpectedSize;
        return;
    } else {
        // Input that stops too early also ends here, since output room is then left.
        c.error = UncompressError;
        return;
    }
    c.result = Container::Ok;
}

void ObjectStreamReader::take(Container &c)
{
    const size_t tail = available();
    const uint64_t first = m_streamBase + m_begin; // stream offset of the unconsumed bytes
    if (tail <= Container::Headroom) {
        // The tail goes in front of the slice and the buffers trade places:
        // the slice itself is not copied.
        uint8_t *to = c.out.data() + Container::Headroom - tail;
        if (tail != 0)
            std::memcpy(to, m_buffer.data() + m_begin, tail);
        m_buffer.swap(c.out);
        // With a tail of 10 bytes the data starts 10 before Headroom, directly in front of the
        // slice.
        m_begin = Container::Headroom - tail;
        m_end = Container::Headroom + c.produced;
    } else {
        // Not met: bytes are pulled only while fewer than MaxObjectSize
        // are unconsumed. Kept correct all the same.
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, tail);
        m_buffer.resize(tail + c.produced + 1);
        std::memcpy(m_buffer.data() + tail, c.out.data() + Container::Headroom, c.produced);
        m_begin = 0;
        m_end = tail + c.produced;
    }
    // Keeps the stream offset of the unconsumed bytes unchanged although their place in the buffer
    // moved. For the first container the base wraps below zero, and adding m_begin brings it back
    // to 0.
    m_streamBase = first - m_begin;
    // After a swap this is the former stream buffer, which the slot reuses unless it is too large.
    release(c.out);
    release(c.compressed);

    // Positions before the unconsumed bytes are no longer asked for.
    if (first != m_trimmedAt) {
        m_trimmedAt = first;
        // The segment holding first must stay: with starts 0, 1000 and 2000 and first at 1500,
        // keep becomes 1 and only the first segment goes.
        size_t keep = 0;
        while (keep + 1 < m_segments.size() && m_segments[keep + 1].streamOffset <= first)
            ++keep;
        m_segments.erase(m_segments.begin(), m_segments.begin() + keep);
    }
    m_segments.push_back({first + tail, c.at});
    m_fileOffset = c.nextOffset;
}

bool ObjectStreamReader::pullContainer()
{
    if (m_workerCount == 0) {
        readContainer(m_inline, m_fileOffset);
        inflateContainer(m_inline, *m_inflate, m_inflateReady);
        if (m_inline.result == Container::End)
            return false;
        if (m_inline.result == Container::Failed)
            fail(m_inline.error, m_inline.at);
        take(m_inline);
        return true;
    }

    if (m_workers.empty()) {
        if (m_fileOffset >= m_fileSize)
            return false;
        // Set while no worker exists yet, so the mutex is not needed.
        m_readOffset = m_fileOffset;
        startWorkers();
    }
    Container &c = m_slots[m_takeNext];
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (c.state != Container::Done) {
            // Rather than wait, the caller does the next container no worker
            // has begun (the workers are busy, not yet awake, or have no
            // core to run on): c itself, or one further ahead.
            if (!m_readEnd && m_slots[m_claimNext].state == Container::Free && m_bytesAhead < ReadAheadBytes) {
                Container &ahead = claimLocked();
                lock.unlock();
                inflateContainer(ahead, *m_inflate, m_inflateReady);
                lock.lock();
                // Nobody has to be notified: only this thread waits on m_workDone.
                ahead.state = Container::Done;
                continue;
            }
            // c is being inflated by a worker here. Were it still free, nothing would be claimed
            // ahead, m_bytesAhead would be 0 and the branch above would have claimed it, so the
            // wait cannot last forever.
            m_workDone.wait(lock);
        }
    }
    // The end and a fault stay where they are: asked again, the same answer.
    if (c.result == Container::End)
        return false;
    if (c.result == Container::Failed)
        fail(c.error, c.at);
    // Between Done and Free no other thread touches c, so the copying needs no mutex.
    take(c);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        c.state = Container::Free;
        // Gives back what claimLocked() added; the free slot and the lower byte count are both
        // conditions the workers wait for.
        m_bytesAhead -= c.produced;
    }
    m_workAvailable.notify_all();
    m_takeNext = (m_takeNext + 1) % m_slots.size();
    return true;
}

void ObjectStreamReader::startWorkers()
{
    m_workers.reserve(m_workerCount);
    for (unsigned i = 0; i < m_workerCount; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

void ObjectStreamReader::stopWorkers()
{
    if (m_workers.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so a worker that has just tested its condition cannot fall asleep
        // and miss it.
        m_stopping = true;
    }
    m_workAvailable.notify_all();
    // A worker in the middle of a container finishes it before it sees the flag, so this can wait
    // that long.
    for (std::thread &t : m_workers)
        t.join();
    m_workers.clear();
}

ObjectStreamReader::Container &ObjectStreamReader::claimLocked()
{
    // The caller holds m_mutex, also during the file read. That keeps slot order equal to file
    // order and the file position with one thread at a time.
    Container &c = m_slots[m_claimNext];
    c.state = Container::Busy;
    m_claimNext = (m_claimNext + 1) % m_slots.size();
    // The file is read in order, one container at a time. A failed
    // allocation ends the reading at this container, not the process.
    try {
        readContainer(c, m_readOffset);
    } catch (const std::exception &e) {
        c.result = Container::Failed;
        c.error = e.what();
    }
    if (c.result == Container::Ok) {
        m_readOffset = c.nextOffset;
        m_bytesAhead += c.produced;
    } else {
        // Stops further claims. The slot itself still becomes Done, so the caller meets the end or
        // the fault in its turn.
        m_readEnd = true;
    }
    return c;
}

void ObjectStreamReader::workerLoop()
{
    // Each worker has its own zlib state, since inflation runs in parallel outside the mutex.
    z_stream z;
    std::memset(&z, 0, sizeof z);
    bool ready = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_workAvailable.wait(lock, [&] {
            return m_stopping
                || (!m_readEnd && m_slots[m_claimNext].state == Container::Free && m_bytesAhead < ReadAheadBytes);
        });
        if (m_stopping)
            break;
        // The wait returns with the mutex held, as claimLocked() requires.
        Container &c = claimLocked();
        lock.unlock();
        inflateContainer(c, z, ready);
        lock.lock();
        c.state = Container::Done;
        m_workDone.notify_one();
    }
    if (ready)
        inflateEnd(&z);
}

bool ObjectStreamReader::ensure(size_t count)
{
    // Pulling can swap or move the buffer, so pointers into it must be taken again afterwards. On
    // false the bytes still unconsumed stay available.
    while (available() < count) {
        if (!pullContainer())
            return false;
    }
    return true;
}

bool ObjectStreamReader::skip(uint64_t count)
{
    while (available() < count) {
        // Drops what is there and goes on: skipping 5000 bytes with 1000 available leaves 4000 for
        // the containers that follow. The object is thus never held whole, whatever its size.
        count -= available();
        m_begin = m_end;
        if (!pullContainer())
            return false;
    }
    m_begin += size_t(count);
    return true;
}

ObjectHeaderBase *ObjectStreamReader::next()
{
    if (!m_file)
        return nullptr;
    uint32_t padding = 0; // zero bytes stepped over where an object should start
    for (;;) {
        // A stream offset is kept because ensure() may change m_begin.
        const uint64_t at = m_streamBase + m_begin;
        const bool haveHeader = ensure(ObjectHeaderBase::BaseSize);
        if (available() == 0) {
            if (m_shortObjects != 0) {
                // Reported once: a further call finds the plain end.
                Exception report("File::uncompressedFile2ReadWriteQueue(): " + shortObjectsNote() + ".");
                m_shortObjects = 0;
                m_firstShortObject.clear();
                throw report;
            }
            return nullptr;
        }
        const uint8_t *p = m_buffer.data() + m_begin;
        const bool signature = haveHeader && bytes::u32(p) == ObjectSignature;
        // Up to 3 zero bytes pass, also at the very end where no full header follows. A fourth is
        // a fault, reported at the first zero by subtracting padding.
        if (!signature && p[0] == 0 && padding < 3) {
            ++m_begin;
            ++padding;
            continue;
        }
        if (!haveHeader)
            failInStream(BeyondEndOfStream, at - padding);
        if (!signature)
            failInStream(BadObjectSignature, at - padding);
        padding = 0;
        const uint32_t size = bytes::u32(p + 8);
        const uint32_t type = bytes::u32(p + 12);
        if (size < ObjectHeaderBase::BaseSize)
            failInStream("ObjectHeaderBase::read(): Object size is smaller than the object header.", at);

        // Objects of the modelled types are handed out (a container inside
        // the stream is not one of them); all others are stepped over.
        std::unique_ptr<ObjectHeaderBase> object;
        // An object above MaxObjectSize is stepped over even when its type is modelled, so
        // ensure() is not asked to gather it.
        if (size <= MaxObjectSize && type != uint32_t(ObjectType::LOG_CONTAINER))
            object.reset(File::createObject(static_cast<ObjectType>(type)));
        if (!object) {
            if (!skip(size))
                failInStream(BeyondEndOfStream, at);
            continue;
        }
        if (!ensure(size))
            failInStream(BeyondEndOfStream, at);
        // The address is computed again, as p may point into a buffer that ensure() has swapped
        // away.
        const bool complete = object->read(m_buffer.data() + m_begin, size);
        if (complete) {
            m_begin += size;
            return object.release();
        }
        // Too short for its own layout: stepped over, and reported when the
        // stream ends.
        if (m_shortObjects++ == 0) {
            m_firstShortObject = "(type " + std::to_string(type) + ", " + std::to_string(size)
                + " bytes) at stream offset " + std::to_string(at) + ", in the container at file offset "
                + std::to_string(fileOffsetOf(at));
        }
        // The stored size still leads to the next object, so a short one does not end the reading.
        m_begin += size;
    }
}

} // namespace detail
} // namespace BLF
} // namespace Vector
