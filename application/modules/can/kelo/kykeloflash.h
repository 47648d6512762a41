#ifndef KYKELOFLASH_H
#define KYKELOFLASH_H

#include <cstdint>

// Codes of the Kelo flash protocol (records 0x23 and 0x29) and the flash
// layout kelotool programs. The three codes must equal those of the
// interface's firmware; these values are our own and are NOT confirmed
// against a real interface's firmware (only the simulated interface knows
// them).
namespace KyKeloFlash {

constexpr uint16_t StartCode = 0x4B46;              // unconfirmed
constexpr uint16_t FirmwareCompletionCode = 0x4644; // unconfirmed
constexpr uint16_t ParameterCompletionCode = 0x5044; // unconfirmed

constexpr int PageSize = 4096;
constexpr int ProgramPageCount = 64;
constexpr uint16_t FirstFirmwareRegion = 3;
constexpr uint16_t ParameterRegion = 5;
constexpr uint16_t ParameterAddress = 0x5000;
// Bytes per write-buffer chunk and per read chunk.
constexpr int WriteChunk = 28;
constexpr int ReadChunk = 30;

} // namespace KyKeloFlash

#endif // KYKELOFLASH_H
