#include "v4l2device.h"

#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kyvio {

namespace {

std::mutex g_v4l2Mutex;
std::shared_ptr<V4l2Device> g_device;

} // namespace

int V4l2Device::open(const char* path, int flags)
{
    return ::open(path, flags);
}

int V4l2Device::close(int fd)
{
    return ::close(fd);
}

int V4l2Device::ioctl(int fd, unsigned long request, void* argument)
{
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

void* V4l2Device::mmap(size_t length, int prot, int flags, int fd, off_t offset)
{
    return ::mmap(nullptr, length, prot, flags, fd, offset);
}

int V4l2Device::munmap(void* address, size_t length)
{
    return ::munmap(address, length);
}

int V4l2Device::poll(pollfd* fds, unsigned long count, int timeoutMs)
{
    return ::poll(fds, count, timeoutMs);
}

std::shared_ptr<V4l2Device> V4l2Device::instance()
{
    std::lock_guard<std::mutex> lock(g_v4l2Mutex);
    if (!g_device)
        g_device = std::make_shared<V4l2Device>();
    return g_device;
}

void V4l2Device::setInstance(std::shared_ptr<V4l2Device> device)
{
    std::lock_guard<std::mutex> lock(g_v4l2Mutex);
    g_device = std::move(device);
}

} // namespace kyvio
