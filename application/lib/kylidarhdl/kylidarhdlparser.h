#ifndef KYLIDARHDLPARSER_H
#define KYLIDARHDLPARSER_H

// The HDL lidar packet parser: turns the 1206-byte data packets of spinning
// multi-laser lidars into the position and colour arrays of one rotation,
// laid out as the 3D view's vertex and colour buffers. Live packets arrive on
// the GUI thread, reverse-collection packets on the project's backtrace
// thread; one mutex per parser separates them (see each method).

#include "kylidarhdl_global.h"
#include "kypresenter.h"
#include "kyrefcountingobjbase.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QVector>

class KYLIDARHDL_EXPORT KyLiDARHDLParser : public KyRefCountingObjBase
{
public:
    static constexpr int HDL_NUM_ROT_ANGLES = 36001;
    static constexpr int MAX_LASER_PER_FIRING = 40;
    static constexpr int HDL32_LASER_PER_FIRING = 32;
    static constexpr int VLP16_LASER_PER_FIRING = 16;
    static constexpr int PUCK_HIRES_LASER_PER_FIRING = 16;
    static constexpr int HDL_MAX_NUM_LASERS = 64;
    static constexpr int HDL_FIRING_PER_PKT = 12;
    static constexpr int HDL_PACKET_SIZE = 1206;

#pragma pack(push, 1)
    // One firing block: identifier 0xEEFF (bytes FF EE), angle in 1/100 degree,
    // 32 returns of a 16-bit distance and an 8-bit intensity.
    struct HDLLaserReturn
    {
        quint8 distance[2];
        quint8 intensity;
    };
    struct HDLFiringData
    {
        quint8 blockIdentifier[2];
        quint8 rotationalPosition[2];
        HDLLaserReturn laserReturns[HDL32_LASER_PER_FIRING];
    };
    struct HDLDataPacket
    {
        HDLFiringData firingData[HDL_FIRING_PER_PKT];
        quint8 gpsTimestamp[4];
        quint8 mode;
        quint8 sensorType;
    };
#pragma pack(pop)

    // The lasers of one firing sequence. Angles in degrees, azimuth offsets in
    // 1/100 degree; the arrays are owned by whoever owns the table.
    struct LaserLookupTable
    {
        qint32 numLasers;
        qint32 laserOffset;
        float* verticalAngles;
        float* verticalSin;
        float* verticalCos;
        qint32* azimuthOffsets;
    };

    // Accumulators of the azimuth column being filled, per laser.
    struct RotPositionData
    {
        struct Entry
        {
            float verticalAngle;
            float distance;
            qint32 intensity;
        };
        Entry lasers[MAX_LASER_PER_FIRING];
    };

    enum ColorMode : int { Intensity = 0, Distance = 1, LaserIndex = 2, AzimuthPosition = 3 };

    static LaserLookupTable hdl32_lookup_table;
    static LaserLookupTable vlp0_lookup_table;
    static LaserLookupTable vlp1_lookup_table;
    static LaserLookupTable puck_hires0_lookup_table;
    static LaserLookupTable puck_hires1_lookup_table;

    // Process-wide tables (filled by the first parser constructed).
    static const float* rotationAngles();
    static const float* rotationSin();
    static const float* rotationCos();
    // 256 RGB triples: the intensity palette; 3600 RGB triples: azimuth hues.
    static const float* intensityPalette();
    static const float* azimuthHues();

    KyLiDARHDLParser();
    explicit KyLiDARHDLParser(int columnsPerRotation);

    // Slot 1: one live packet (takes the lock).
    virtual void processData(const QByteArray& packet);
    // Slot 2: prepares the reverse collection (clears everything).
    virtual void startBacktrace();
    // Slot 3: one packet of the reverse collection, newest first (takes the lock).
    virtual KyPresenter::BacktraceResult processBacktraceData(const QByteArray& packet, int index);

    void initializePlotArrays();
    void clearData();
    void reset();
    void getPositionAndColorArray(QVector<float>& positions, QVector<float>& colours);
    void getPositionAndRotIndex(QVector<float>& positions, int& rotationEnd);
    int getLastAzimuth() const { return m_lastColumn; }
    float getLastAzimuthInRadians() const;
    void reprocessLastRotation();
    void processBacktraceRotationData();

    ColorMode getColorMode() const { return m_colorMode; }
    void setColorMode(ColorMode mode) { m_colorMode = mode; }
    float getDistanceFactor() const { return m_distanceFactor; }
    void setDistanceFactor(float f) { m_distanceFactor = f; }
    float getVerticalOffset() const { return m_verticalOffset; }
    void setVerticalOffset(float v) { m_verticalOffset = v; }
    int getIntensityFactor() const { return m_intensityFactor; }
    void setIntensityFactor(int factor);

    int columnsPerRotation() const { return m_columnsPerRotation; }
    // Packets held for reprocessing (size of the store, and how many of them
    // belong to the rotation being filled).
    int lastRotationStoreSize() const { return m_lastRotation.size(); }
    int lastRotationFillCount() const { return m_lastRotationFill; }

protected:
    ~KyLiDARHDLParser() override;

    // Slot 4: decodes one packet into the rotation; caller holds the lock.
    virtual bool __processData(const QByteArray& packet);

    void processRotationData(int angle, RotPositionData& data, const LaserLookupTable* table);
    void processLittleEndianFiringData(RotPositionData& data, const HDLFiringData* firing, const LaserLookupTable* table);
    void processBigEndianFiringData(RotPositionData& data, const HDLFiringData* firing, const LaserLookupTable* table);
    void processSingleReturnFiringData(int angle, const HDLFiringData* firing, const LaserLookupTable* table);
    void processHDL32eSingleReturn(const HDLDataPacket* packet);
    void processVLP16SingleReturn(const HDLDataPacket* packet);
    void processPuckHiresSingleReturn(const HDLDataPacket* packet);
    void processHDL32eDualReturn(const HDLDataPacket*) {}
    void processVLP16DualReturn(const HDLDataPacket*) {}
    void processPuckHiresDualReturn(const HDLDataPacket*) {}
    KyPresenter::BacktraceResult processBacktraceStandardRotation(const HDLDataPacket* packet, bool swapAngle);
    void updateLastRotationalData(const QByteArray& packet);
    void calculateIntensity(float value, float& r, float& g, float& b) const;

    // Puts a passing reverse-collection packet at the front of the list and
    // answers 0 while fewer than two wraps were seen, else 2; 2 also once
    // the list holds HDL_NUM_ROT_ANGLES packets.
    KyPresenter::BacktraceResult collectBacktracePacket(const QByteArray& packet);

    // Replaces the published arrays (for parsers that build a cloud outside
    // the column binning); takes the lock.
    void publishArrays(const QVector<float>& positions, const QVector<float>& colours);

    // Return k of a block; blocks of other makes carry more than 32 (the
    // Pandar's 40), so the index runs over the bytes, not the struct array.
    static const HDLLaserReturn& returnAt(const HDLFiringData* firing, int k)
    {
        return reinterpret_cast<const HDLLaserReturn*>(reinterpret_cast<const quint8*>(firing) + 4)[k];
    }

    static quint16 readLE16(const quint8* p) { return quint16(p[0] | (p[1] << 8)); }
    static quint16 readBE16(const quint8* p) { return quint16((p[0] << 8) | p[1]); }

    QMutex m_lock;
    int m_lastAngle = 36000;
    int m_backtraceWrapCount = 0;
    QList<QByteArray> m_backtracePackets;
    RotPositionData m_rotData;

private:
    void processTwoSequenceSingleReturn(const HDLDataPacket* packet, const LaserLookupTable* t0, const LaserLookupTable* t1);
    static void initTables();

    int m_columnsPerRotation;
    QVector<float> m_positions;
    QVector<float> m_colours;
    int m_writeIndex = 0;
    int m_rotationEnd = 0;
    int m_firingsInColumn = 0;
    int m_startColumn = -1;
    int m_lastColumn = 0;
    bool m_wrapped = false;
    QVector<QByteArray> m_lastRotation;
    int m_lastRotationFill = 0;
    bool m_reprocessing = false;

    float m_distanceFactor = 0.05f;
    float m_verticalOffset = 0.314f;
    ColorMode m_colorMode = Intensity;
    int m_intensityFactor = 2;
    float m_distanceColorScale = 2.54f;
};

#endif // KYLIDARHDLPARSER_H
