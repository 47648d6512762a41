#ifndef BLFOBJECTSTREAMREADER_H
#define BLFOBJECTSTREAMREADER_H

#include "blffilestatistics.h"
#include "blfobjectheaderbase.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

typedef struct z_stream_s z_stream;

namespace Vector {
namespace BLF {
namespace detail {

// Reads a BLF file in the caller's thread: the header, then the log
// containers one after the other, inflating each straight behind the bytes
// not yet consumed, and cuts the object stream into objects.
//
// Memory stays bounded whatever the file claims: an object is buffered
// whole only when it is of a modelled type and at most MaxObjectSize bytes
// (everything else is stepped over while streaming), and a container may
// hold at most MaxPayloadSize bytes of the stream (writers use 128 KiB).
//
// Every fault throws Exception; its text tells where it was met. Objects
// complete before the fault have all been returned by then.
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

    ObjectStreamReader();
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
    void close();

private:
    [[noreturn]] void fail(const std::string &text, uint64_t fileOffset) const;
    [[noreturn]] void failInStream(const std::string &text, uint64_t streamOffset) const;
    uint64_t fileOffsetOf(uint64_t streamOffset) const;
    size_t available() const { return m_end - m_begin; }

    std::string shortObjectsNote() const;

    bool readBytes(void *to, size_t count);
    bool pullContainer();
    bool ensure(size_t count);
    bool skip(uint64_t count);

    std::FILE *m_file = nullptr;
    uint64_t m_fileSize = 0;
    uint64_t m_fileOffset = 0; // where the next container starts

    // The object stream bytes in memory: [m_begin, m_end) not yet consumed;
    // m_buffer[0] is at stream offset m_streamBase.
    std::vector<uint8_t> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    uint64_t m_streamBase = 0;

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

    std::vector<uint8_t> m_compressed;
    std::unique_ptr<z_stream> m_inflate;
    bool m_inflateReady = false;
};

} // namespace detail
} // namespace BLF
} // namespace Vector

#endif // BLFOBJECTSTREAMREADER_H
