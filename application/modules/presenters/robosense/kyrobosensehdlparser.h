#ifndef KYROBOSENSEHDLPARSER_H
#define KYROBOSENSEHDLPARSER_H

// RoboSense RS-LiDAR-16/32 and BPearl packets (1248 bytes, big-endian
// azimuths and distances) on top of the HDL parser's binning, assembly,
// colours and stores. Threads and lock as in KyLiDARHDLParser; the setters
// take no lock (GUI thread).

#include "kylidarhdlparser.h"

#include <vector>

class KyRobosenseHDLParser : public KyLiDARHDLParser
{
public:
    static constexpr int RS_PACKET_SIZE = 1248;
    static constexpr int RS_BLOCKS_OFFSET = 42;

    enum DisResolutionMode : int { HalfCM = 0, OneCM = 1 };

    KyRobosenseHDLParser();

    void processData(const QByteArray& packet) override;
    KyPresenter::BacktraceResult processBacktraceData(const QByteArray& packet, int index) override;

    // 3 forces BPearl decoding; -1 takes the model from every packet.
    void setLidarType(int type);
    int lidarType() const { return m_lidarType; }
    void setDistanceResolutionMode(int mode);
    int distanceResolutionMode() const { return m_disResMode; }
    float distanceDivisor() const { return m_distanceDivisor; }
    // A calibration table: 16 entries replace the 16-laser angles, 32 the
    // 32-laser and BPearl ones; any other count changes no angle.
    void setAngles(const std::vector<float>& verticalAngles, const std::vector<int>& azimuthOffsets);
    void initCosSinTables();

    const LaserLookupTable& table16First() const { return m_t16a; }
    const LaserLookupTable& table32() const { return m_t32; }
    const LaserLookupTable& tableBPearl() const { return m_tBPearl; }

protected:
    ~KyRobosenseHDLParser() override = default;
    bool __processData(const QByteArray& packet) override;

private:
    struct ArraySet
    {
        float angles[32];
        float sin[32];
        float cos[32];
        qint32 offsets[32];
    };
    bool checkPacket(const QByteArray& packet, const char* prefix) const;
    void decode16(const QByteArray& packet);
    void decode32(const QByteArray& packet, const LaserLookupTable* table, bool bpearl);
    const HDLFiringData* blockAt(const QByteArray& packet, int b) const;

    int m_lidarType = -1;
    int m_disResMode = HalfCM;
    float m_distanceDivisor = 10.0f;
    ArraySet m_a16{};
    ArraySet m_a32{};
    ArraySet m_aBPearl{};
    LaserLookupTable m_t16a;
    LaserLookupTable m_t16b;
    LaserLookupTable m_t32;
    LaserLookupTable m_tBPearl;
};

#endif // KYROBOSENSEHDLPARSER_H
