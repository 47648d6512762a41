// The calls the V4L2 capture makes on a video device, behind one seam so
// that another implementation (a device simulation) can stand in for the
// kernel's. Process-wide; any thread.
#ifndef KYVIO_V4L2DEVICE_H
#define KYVIO_V4L2DEVICE_H

#include "kyvideoio_global.h"

#include <sys/types.h>

#include <memory>

struct pollfd;

namespace kyvio {

class KYVIDEOIO_EXPORT V4l2Device
{
public:
    virtual ~V4l2Device() = default;
    // As the system calls of the same names; failures set errno.
    virtual int open(const char* path, int flags);
    virtual int close(int fd);
    virtual int ioctl(int fd, unsigned long request, void* argument);
    virtual void* mmap(size_t length, int prot, int flags, int fd, off_t offset);
    virtual int munmap(void* address, size_t length);
    virtual int poll(pollfd* fds, unsigned long count, int timeoutMs);

    // The device calls in use (the kernel's unless replaced).
    static std::shared_ptr<V4l2Device> instance();
    // Replaces them; null restores the kernel's. Captures opened before
    // keep theirs.
    static void setInstance(std::shared_ptr<V4l2Device> device);
};

} // namespace kyvio

#endif // KYVIO_V4L2DEVICE_H
