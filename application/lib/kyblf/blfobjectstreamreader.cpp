#include "blfobjectstreamreader.h"

#include "blfbytes.h"
#include "blfexception.h"
#include "blffile.h"
#include "blflogcontainer.h"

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

} // namespace

ObjectStreamReader::ObjectStreamReader()
    : m_inflate(new z_stream)
{
    std::memset(m_inflate.get(), 0, sizeof(z_stream));
}

ObjectStreamReader::~ObjectStreamReader()
{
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
    if (fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return false;
    }
    m_fileSize = static_cast<uint64_t>(st.st_size);
    return true;
}

void ObjectStreamReader::close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_fileSize = m_fileOffset = 0;
    m_begin = m_end = 0;
    m_streamBase = 0;
    m_segments.clear();
    m_shortObjects = 0;
    m_firstShortObject.clear();
}

void ObjectStreamReader::fail(const std::string &text, uint64_t fileOffset) const
{
    std::string what = text + " (at file offset " + std::to_string(fileOffset) + ")";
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

bool ObjectStreamReader::pullContainer()
{
    if (m_fileOffset >= m_fileSize)
        return false;
    const uint64_t at = m_fileOffset;
    const uint64_t left = m_fileSize - at;
    uint8_t header[LogContainer::PayloadOffset];
    if (left < sizeof header)
        fail(BeyondEndOfFile, at);
    if (!readBytes(header, sizeof header))
        fail(std::string("File::read(): ") + std::strerror(errno), at);
    if (bytes::u32(header) != ObjectSignature)
        fail(BadObjectSignature, at);
    LogContainer container;
    container.readHeader(header);
    if (container.objectType != ObjectType::LOG_CONTAINER)
        fail("File::compressedFile2UncompressedFile(): Object read for inflation is not a log container.", at);
    if (container.objectSize < LogContainer::PayloadOffset)
        fail("LogContainer::read(): Object size is smaller than the container header.", at);
    const uint32_t payload = container.objectSize - LogContainer::PayloadOffset;
    if (payload > left - sizeof header)
        fail(BeyondEndOfFile, at);

    uint32_t produced = 0;
    switch (container.compressionMethod) {
    case LogContainer::Stored:
        if (payload > MaxPayloadSize)
            fail("LogContainer::read(): Container is larger than a reader accepts.", at);
        produced = payload;
        break;
    case LogContainer::Zlib:
        // zlib expands by at most about 1032:1; anything claiming more is
        // damaged and must not make us allocate for it.
        if (container.uncompressedFileSize > MaxPayloadSize
            || container.uncompressedFileSize / 1032 > uint64_t(payload) + 1)
            fail("LogContainer::uncompress(): unexpected uncompressedSize", at);
        produced = container.uncompressedFileSize;
        break;
    default:
        fail("LogContainer::uncompress(): unknown compression method", at);
    }

    // Move the unconsumed tail to the front and make room behind it (one
    // spare byte lets inflate tell a longer stream from an exact one).
    if (m_begin != 0) {
        const size_t tail = available();
        if (tail != 0)
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, tail);
        m_streamBase += m_begin;
        m_begin = 0;
        m_end = tail;
        size_t keep = 0;
        while (keep + 1 < m_segments.size() && m_segments[keep + 1].streamOffset <= m_streamBase)
            ++keep;
        m_segments.erase(m_segments.begin(), m_segments.begin() + keep);
    }
    if (m_buffer.size() < m_end + produced + 1)
        m_buffer.resize(m_end + produced + 1);
    uint8_t *out = m_buffer.data() + m_end;

    if (container.compressionMethod == LogContainer::Stored) {
        if (payload != 0 && !readBytes(out, payload))
            fail(BeyondEndOfFile, at);
    } else {
        if (m_compressed.size() < payload)
            m_compressed.resize(payload);
        if (payload != 0 && !readBytes(m_compressed.data(), payload))
            fail(BeyondEndOfFile, at);
        z_stream *z = m_inflate.get();
        if (!m_inflateReady) {
            if (inflateInit(z) != Z_OK)
                fail("LogContainer::uncompress(): uncompress error", at);
            m_inflateReady = true;
        } else {
            inflateReset(z);
        }
        z->next_in = m_compressed.data();
        z->avail_in = payload;
        z->next_out = out;
        z->avail_out = produced + 1;
        const int rc = inflate(z, Z_FINISH);
        if (rc == Z_STREAM_END) {
            if (z->total_out != produced)
                fail("LogContainer::uncompress(): unexpected uncompressedSize", at);
        } else if (rc == Z_BUF_ERROR && z->avail_out == 0) {
            fail("LogContainer::uncompress(): unexpected uncompressedSize", at);
        } else {
            fail("LogContainer::uncompress(): uncompress error", at);
        }
    }

    // The padding after the container; a file may end without it.
    const uint64_t next = at + container.objectSize + LogContainer::paddingAfter(container.objectSize);
    const uint64_t padding = std::min(next, m_fileSize) - (at + container.objectSize);
    if (padding != 0) {
        uint8_t skipped[4];
        if (!readBytes(skipped, size_t(padding)))
            fail(BeyondEndOfFile, at);
    }
    m_fileOffset = std::min(next, m_fileSize);

    m_segments.push_back({m_streamBase + m_end, at});
    m_end += produced;
    return true;
}

bool ObjectStreamReader::ensure(size_t count)
{
    while (available() < count) {
        if (!pullContainer())
            return false;
    }
    return true;
}

bool ObjectStreamReader::skip(uint64_t count)
{
    while (available() < count) {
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
        if (size <= MaxObjectSize && type != uint32_t(ObjectType::LOG_CONTAINER))
            object.reset(File::createObject(static_cast<ObjectType>(type)));
        if (!object) {
            if (!skip(size))
                failInStream(BeyondEndOfStream, at);
            continue;
        }
        if (!ensure(size))
            failInStream(BeyondEndOfStream, at);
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
        m_begin += size;
    }
}

} // namespace detail
} // namespace BLF
} // namespace Vector
