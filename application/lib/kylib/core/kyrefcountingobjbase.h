#ifndef KYREFCOUNTINGOBJBASE_H
#define KYREFCOUNTINGOBJBASE_H

#include "kylib_global.h"

#include <atomic>

// Intrusive reference count shared by every object that crosses components,
// threads or libraries.
//
// A new object starts with count 1 and the "floating" mark: that first
// reference belongs to nobody yet. The first holder that sinks the object
// (sinkRef) adopts it instead of adding one, so a fresh object can be handed
// straight to a queue, list or KyReference without an explicit release.
//
// count and floating are only changed atomically; the thread whose unref()
// moves the count from 1 to 0 deletes the object. Adopting a floating object
// (sinkRef) must happen in one thread before the object is shared.
class KYLIB_EXPORT KyRefCountingObjBase
{
public:
    KyRefCountingObjBase() noexcept : m_count(1), m_floating(1) {}
    KyRefCountingObjBase(const KyRefCountingObjBase&) = delete;
    KyRefCountingObjBase& operator=(const KyRefCountingObjBase&) = delete;

    // Clears the floating mark and adds one reference.
    void ref() noexcept
    {
        clearFloating();
        m_count.fetch_add(1, std::memory_order_relaxed);
    }

    // Adds one reference unless the count is already 0 (the object is being
    // destroyed): false then, and nothing changes. For a thread that reaches
    // the object through a plain pointer (a direct signal) while another may
    // release the last reference.
    bool tryRef() noexcept
    {
        int count = m_count.load(std::memory_order_relaxed);
        while (count > 0) {
            if (m_count.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
                clearFloating();
                return true;
            }
        }
        return false;
    }

    // Clears the floating mark only: the caller owns the initial reference.
    void sink() noexcept { clearFloating(); }

    // Adopts the initial reference of a floating object, or adds one.
    void sinkRef() noexcept
    {
        if (m_floating.load(std::memory_order_acquire) == 1) {
            clearFloating();
        } else {
            clearFloating();
            m_count.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Releases one reference; the last one deletes the object in this thread.
    void unref() noexcept
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    int refCount() const noexcept { return m_count.load(std::memory_order_relaxed); }
    bool isFloating() const noexcept { return m_floating.load(std::memory_order_acquire) == 1; }

protected:
    // Only unref() destroys a counted object.
    virtual ~KyRefCountingObjBase();

private:
    void clearFloating() noexcept
    {
        int expected = m_floating.load(std::memory_order_relaxed);
        while (!m_floating.compare_exchange_weak(expected, 0, std::memory_order_acq_rel)) {
        }
    }

    std::atomic<int> m_count;
    std::atomic<int> m_floating;
};

#endif // KYREFCOUNTINGOBJBASE_H
