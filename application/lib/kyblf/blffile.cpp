/*
 * Puts one object in front of a stream reader and a stream writer, of which at most one exists at
 * a time; which one is set decides what reading, writing and closing do. open() installs it only
 * after the path has opened, so a failed open leaves both null. Reader faults are copied into the
 * shared state before they are rethrown, while a writer keeps its own error until close() copies
 * it.
 */
#include "blffile.h"

#include "blfcandriverstatistic.h"
#include "blfcanerrorframe.h"
#include "blfcanerrorframeext.h"
#include "blfcanfdmessage.h"
#include "blfcanfdmessage64.h"
#include "blfcanmessage.h"
#include "blfcanmessage2.h"
#include "blfexception.h"
#include "blflogcontainer.h"
#include "blfobjectstreamreader.h"
#include "blfobjectstreamwriter.h"

#include <algorithm>

namespace Vector {
namespace BLF {

struct File::Private
{
    std::unique_ptr<detail::ObjectStreamReader> reader;
    std::unique_ptr<detail::ObjectStreamWriter> writer;
    uint32_t containerSize = 0x20000;
    bool eof = false;
    std::string error;
};

File::File()
    : d(new Private)
{
}

File::~File()
{
    // Inside a destructor the virtual call stops at this class, so an override in a derived class
    // does not run here.
    close();
}

void File::open(const std::string &filename, std::ios_base::openmode mode)
{
    open(filename.c_str(), mode);
}

void File::open(const char *filename, std::ios_base::openmode mode)
{
    if (is_open())
        return;
    d->eof = false;
    d->error.clear();
    // Reading wins when the mode has both in and out.
    if (mode & std::ios_base::in) {
        std::unique_ptr<detail::ObjectStreamReader> reader(new detail::ObjectStreamReader(inflateThreads));
        if (!reader->open(filename))
            return;
        // Handed over before the header is read, so after a bad header close() is still needed
        // before another open().
        d->reader = std::move(reader);
        try {
            d->reader->readFileStatistics(fileStatistics);
        } catch (const Exception &e) {
            d->eof = true;
            d->error = e.what();
            throw;
        }
    } else if (mode & std::ios_base::out) {
        std::unique_ptr<detail::ObjectStreamWriter> writer(
            new detail::ObjectStreamWriter(d->containerSize, compressionLevel));
        if (!writer->open(filename, fileStatistics))
            return;
        d->writer = std::move(writer);
    }
}

bool File::is_open() const
{
    return d->reader || d->writer;
}

bool File::good() const
{
    return errorString().empty();
}

bool File::eof() const
{
    return d->eof;
}

std::string File::errorString() const
{
    if (d->writer && d->writer->failed())
        return d->writer->error();
    return d->error;
}

ObjectHeaderBase *File::read()
{
    if (!d->reader || d->eof)
        return nullptr;
    try {
        ObjectHeaderBase *object = d->reader->next();
        if (!object)
            d->eof = true;
        return object;
    } catch (const Exception &e) {
        // Without this a further read would go on in a stream known to be broken.
        d->eof = true;
        d->error = e.what();
        throw;
    }
}

void File::write(ObjectHeaderBase *object)
{
    // Ownership is taken before the test, so the object is deleted also when nothing is written or
    // the writer throws.
    std::unique_ptr<ObjectHeaderBase> owned(object);
    if (d->writer && object)
        d->writer->write(*object);
}

void File::close()
{
    if (d->writer) {
        d->writer->finish(fileStatistics);
        // Copied before the writer is deleted, so good() still gives the outcome after close().
        d->error = d->writer->error();
        d->writer.reset();
    }
    if (d->reader) {
        d->reader->close();
        d->reader.reset();
    }
}

uint32_t File::defaultLogContainerSize() const
{
    return d->containerSize;
}

void File::setDefaultLogContainerSize(uint32_t size)
{
    // A size of 0 becomes 1, and the upper bound is the largest payload the reader accepts.
    d->containerSize = std::clamp<uint32_t>(size, 1, detail::ObjectStreamReader::MaxPayloadSize);
}

ObjectHeaderBase *File::createObject(ObjectType type)
{
    switch (type) {
    case ObjectType::CAN_MESSAGE: return new CanMessage;
    case ObjectType::CAN_ERROR: return new CanErrorFrame;
    case ObjectType::CAN_STATISTIC: return new CanDriverStatistic;
    case ObjectType::LOG_CONTAINER: return new LogContainer;
    case ObjectType::CAN_ERROR_EXT: return new CanErrorFrameExt;
    case ObjectType::CAN_MESSAGE2: return new CanMessage2;
    case ObjectType::CAN_FD_MESSAGE: return new CanFdMessage;
    case ObjectType::CAN_FD_MESSAGE_64: return new CanFdMessage64;
    default: return nullptr;
    }
}

} // namespace BLF
} // namespace Vector
