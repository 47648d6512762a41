#include "localcaptureopeners.h"

#include "v4l2capture.h"

#include <map>
#include <mutex>

namespace kyvio {

namespace {

std::mutex g_mutex;
std::map<int, LocalCaptureOpeners::Opener>& table()
{
    static std::map<int, LocalCaptureOpeners::Opener> t;
    return t;
}

} // namespace

bool LocalCaptureOpeners::claim(int index, Opener opener)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return table().emplace(index, std::move(opener)).second;
}

void LocalCaptureOpeners::unclaim(int index)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    table().erase(index);
}

CaptureBackend* LocalCaptureOpeners::open(int index)
{
    Opener opener;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = table().find(index);
        if (it != table().end())
            opener = it->second;
    }
    if (opener)
        return opener(index);
    return V4l2Capture::open(index);
}

} // namespace kyvio
