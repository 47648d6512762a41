#ifndef KYPANDARLIDARHDLPARSER_H
#define KYPANDARLIDARHDLPARSER_H

// The 40-laser Pandar packet decoding on top of the HDL parser's binning,
// assembly, colours and stores. Threads and lock as in KyLiDARHDLParser.

#include "kylidarhdlparser.h"

class KyPandarLiDARHDLParser : public KyLiDARHDLParser
{
public:
    // Bytes read of a data packet: ten 124-byte blocks, 14 tail bytes, the
    // return mode at 1254 and the factory code at 1255.
    static constexpr int PANDAR_MIN_PACKET_SIZE = 1256;
    static constexpr int PANDAR_BLOCKS = 10;
    static constexpr int PANDAR_BLOCK_SIZE = 124;
    static constexpr int PANDAR_LASERS = 40;

    // The plug-in's laser table (vertical angles, azimuth offsets).
    static LaserLookupTable pandar_lookup_table;

    KyPandarLiDARHDLParser();

    void processData(const QByteArray& packet) override;
    KyPresenter::BacktraceResult processBacktraceData(const QByteArray& packet, int index) override;

protected:
    ~KyPandarLiDARHDLParser() override = default;
    bool __processData(const QByteArray& packet) override;

private:
    // A 124-byte block read through the base's firing layout (40 returns).
    struct PandarBlock
    {
        quint8 blockIdentifier[2];
        quint8 rotationalPosition[2];
        HDLLaserReturn laserReturns[PANDAR_LASERS];
    };
    static const PandarBlock* block(const QByteArray& packet, int b);
    void decodeBlock(const PandarBlock* blk);
};

#endif // KYPANDARLIDARHDLPARSER_H
