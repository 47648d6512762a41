#ifndef KYREFERENCE_H
#define KYREFERENCE_H

#include "kyrefcountingobjbase.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <type_traits>
#include <utility>

// Counted smart pointer over KyRefCountingObjBase. Header-only so that every
// library uses its own instances.
//
// Built or assigned from a plain pointer it calls sinkRef() (adopting the
// floating reference of a new object); copied from another reference it calls
// ref(). A function returning KyReference<T> hands over one reference.
template <class T>
class KyReference
{
public:
    KyReference() noexcept = default;
    KyReference(std::nullptr_t) noexcept {}
    KyReference(T* object) noexcept : m_ptr(object)
    {
        if (m_ptr)
            base()->sinkRef();
    }
    KyReference(const KyReference& other) noexcept : m_ptr(other.m_ptr)
    {
        if (m_ptr)
            base()->ref();
    }
    KyReference(KyReference&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }

    // Conversion from a reference to a derived class.
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    KyReference(const KyReference<U>& other) noexcept : m_ptr(other.data())
    {
        if (m_ptr)
            base()->ref();
    }

    ~KyReference() { reset(); }

    KyReference& operator=(const KyReference& other) noexcept
    {
        if (other.m_ptr)
            static_cast<KyRefCountingObjBase*>(other.m_ptr)->ref();
        T* old = m_ptr;
        m_ptr = other.m_ptr;
        if (old)
            static_cast<KyRefCountingObjBase*>(old)->unref();
        return *this;
    }
    KyReference& operator=(KyReference&& other) noexcept
    {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old)
                static_cast<KyRefCountingObjBase*>(old)->unref();
        }
        return *this;
    }
    KyReference& operator=(T* object) noexcept
    {
        // Take the new object before releasing the old one, so that assigning
        // the object already held keeps it alive.
        if (object)
            static_cast<KyRefCountingObjBase*>(object)->sinkRef();
        T* old = m_ptr;
        m_ptr = object;
        if (old)
            static_cast<KyRefCountingObjBase*>(old)->unref();
        return *this;
    }
    KyReference& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    void reset() noexcept
    {
        T* old = m_ptr;
        m_ptr = nullptr;
        if (old)
            static_cast<KyRefCountingObjBase*>(old)->unref();
    }

    T* data() const noexcept { return m_ptr; }
    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    bool isNull() const noexcept { return m_ptr == nullptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    bool operator!() const noexcept { return m_ptr == nullptr; }

    // A held object is never floating, so these add one reference.
    template <class U>
    KyReference<U> staticCast() const noexcept { return KyReference<U>(static_cast<U*>(m_ptr)); }
    template <class U>
    KyReference<U> dynamicCast() const noexcept { return KyReference<U>(dynamic_cast<U*>(m_ptr)); }

    // Wraps an object whose reference the caller already holds (for example
    // what KyQueue::get returns): no count is added.
    static KyReference adopt(T* object) noexcept
    {
        KyReference r;
        r.m_ptr = object;
        if (object)
            static_cast<KyRefCountingObjBase*>(object)->sink();
        return r;
    }

private:
    KyRefCountingObjBase* base() const noexcept { return static_cast<KyRefCountingObjBase*>(m_ptr); }
    T* m_ptr = nullptr;
};

template <class T, class U>
inline bool operator==(const KyReference<T>& a, const KyReference<U>& b) noexcept { return a.data() == b.data(); }
template <class T, class U>
inline bool operator!=(const KyReference<T>& a, const KyReference<U>& b) noexcept { return a.data() != b.data(); }
template <class T, class U>
inline bool operator==(const KyReference<T>& a, const U* b) noexcept { return a.data() == b; }
template <class T, class U>
inline bool operator!=(const KyReference<T>& a, const U* b) noexcept { return a.data() != b; }
template <class T>
inline bool operator==(const KyReference<T>& a, std::nullptr_t) noexcept { return a.isNull(); }
template <class T>
inline bool operator!=(const KyReference<T>& a, std::nullptr_t) noexcept { return !a.isNull(); }
template <class T>
inline uint qHash(const KyReference<T>& r, uint seed = 0) noexcept { return ::qHash(static_cast<const void*>(r.data()), seed); }

#endif // KYREFERENCE_H
