#ifndef BLFBYTES_H
#define BLFBYTES_H

#include <cstdint>
#include <cstring>

// Little-endian loads and stores at unaligned addresses; BLF records are
// packed, so fields sit at any offset. Internal to the library.
namespace Vector {
namespace BLF {
namespace bytes {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline uint16_t swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }
#else
inline uint16_t swap(uint16_t v) { return v; }
inline uint32_t swap(uint32_t v) { return v; }
inline uint64_t swap(uint64_t v) { return v; }
#endif

template <typename T>
inline T load(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (sizeof(T) == 1)
        return v;
    else
        return static_cast<T>(swap(v));
}

template <typename T>
inline void store(uint8_t *p, T v)
{
    if constexpr (sizeof(T) > 1)
        v = static_cast<T>(swap(v));
    std::memcpy(p, &v, sizeof v);
}

inline uint8_t u8(const uint8_t *p) { return *p; }
inline uint16_t u16(const uint8_t *p) { return load<uint16_t>(p); }
inline uint32_t u32(const uint8_t *p) { return load<uint32_t>(p); }
inline uint64_t u64(const uint8_t *p) { return load<uint64_t>(p); }

// The first 8 bytes of the CAN message layouts (types 1, 86 and 100):
// channel, flags, DLC, identifier.
inline void loadCanLead(const uint8_t *p, uint16_t &channel, uint8_t &flags, uint8_t &dlc, uint32_t &id)
{
    channel = u16(p);
    flags = p[2];
    dlc = p[3];
    id = u32(p + 4);
}

inline void storeCanLead(uint8_t *p, uint16_t channel, uint8_t flags, uint8_t dlc, uint32_t id)
{
    store<uint16_t>(p, channel);
    p[2] = flags;
    p[3] = dlc;
    store<uint32_t>(p + 4, id);
}

} // namespace bytes
} // namespace BLF
} // namespace Vector

#endif // BLFBYTES_H
