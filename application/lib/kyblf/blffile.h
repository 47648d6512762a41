#ifndef BLFFILE_H
#define BLFFILE_H

#include "kyblf_global.h"
#include "blffilestatistics.h"
#include "blfobjectheaderbase.h"

#include <cstdint>
#include <ios>
#include <memory>
#include <string>

namespace Vector {
namespace BLF {

// One BLF file, opened either for reading or for writing. Used by one thread
// at a time.
//
// Reading: open(path, std::ios_base::in) reads the header into
// fileStatistics and throws Exception when it is not a BLF header. read()
// then returns the stream's objects of the modelled types one by one
// (CanMessage, CanMessage2, CanErrorFrame, CanErrorFrameExt,
// CanDriverStatistic, CanFdMessage, CanFdMessage64); objects of every other
// type are stepped over by their size, and so are up to 3 zero bytes where
// an object should start (padding some writers add). At the end of the
// stream read() returns null and eof() turns true. A damaged file (a
// container that is cut off or does not inflate, an object that runs past
// the end of the stream, a broken object header) makes read() throw
// Exception, naming the fault and its file offset, once every complete
// object before it has been returned; eof() is then true, good() false, and
// further reads return null. Objects of a modelled type too short for their
// layout are stepped over too, but not silently: the reading then ends with
// an Exception that gives their count and where the first one is.
// Containers are read and inflated ahead of read() on worker threads of the
// file where the process may use more than one core (see inflateThreads);
// what read() returns and throws, and where, is the same either way.
// Closing or destroying the file stops them, also in the middle of a file.
//
// Writing: set fileStatistics.measurementStartTime and lastObjectTime, then
// open(path, std::ios_base::out), which creates or truncates the file and
// writes the header. write() appends objects; close() writes the rest, the
// closing container and the final header (sizes and counts). Compression
// runs on worker threads of the file for files longer than one container.
// A fault (zlib, a full disk) stops the writing: later objects are dropped,
// good() turns false, errorString() tells what happened, and close() leaves
// the header's sizes and counts 0, so the file does not claim to be
// complete. Check good() after close().
class KYBLF_EXPORT File
{
public:
    File();
    virtual ~File(); // closes an open file
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // Opens for reading (mode contains std::ios_base::in) or else for
    // writing (std::ios_base::out); the file is always binary. Does nothing
    // when already open. A path that cannot be opened leaves is_open()
    // false. Opening for reading throws Exception for a bad header; the
    // file then counts as open and at its end, for close() and destruction.
    virtual void open(const std::string &filename, std::ios_base::openmode mode = std::ios_base::in);
    virtual void open(const char *filename, std::ios_base::openmode mode = std::ios_base::in);
    virtual bool is_open() const;
    // False once a fault has been met since open.
    virtual bool good() const;
    // True once a read has found no further object.
    virtual bool eof() const;
    // The next object, owned by the caller (delete through the base), or
    // null at the end. Throws Exception for a damaged file (see above).
    virtual ObjectHeaderBase *read();
    // Takes ownership of object and appends it; the object is deleted once
    // serialised. Ignored (the object deleted) unless open for writing.
    virtual void write(ObjectHeaderBase *object);
    // Finishes a written file and closes the file.
    virtual void close();
    // Uncompressed bytes per log container when writing (default 131072);
    // a change takes effect at the next open for writing.
    virtual uint32_t defaultLogContainerSize() const;
    virtual void setDefaultLogContainerSize(uint32_t size);

    // An empty object of the given type, or null for a type without a class
    // in this library.
    static ObjectHeaderBase *createObject(ObjectType type);

    // The first fault met since open, with its position; empty while good().
    std::string errorString() const;

    // The header: read at open for reading; for writing, the values to
    // write (the sizes and counts are filled in by close()).
    FileStatistics fileStatistics;

    // zlib level of the containers written (0: stored uncompressed);
    // read at open for writing.
    int compressionLevel = 1;

    // Threads inflating containers ahead of read(); read at open for
    // reading. -1: one fewer than the cores the process may use (at most 4;
    // none on one core); 0: each container is inflated in the reading
    // thread when its bytes are needed.
    int inflateThreads = -1;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace BLF
} // namespace Vector

#endif // BLFFILE_H
