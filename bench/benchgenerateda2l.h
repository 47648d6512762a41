// The generated 20 MB A2L description of the A2L benchmarks: 40,000
// measurements, 20,000 characteristics of every kind with their axes, 2,000
// conversions, 200 record layouts, IF_DATA XCP with 8 events and two memory
// segments. Header only; each benchmark program writes it once.
#ifndef BENCHGENERATEDA2L_H
#define BENCHGENERATEDA2L_H

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtGlobal>

#include <cstdarg>
#include <cstdio>

namespace benchgenerateda2l {

// References take their index modulo these counts, so each one names an object that is really
// written. Axis points use their own index as a measurement name, so AxisPtsCount must not exceed
// MeasurementCount.
constexpr int MeasurementCount = 40000;
constexpr int CharacteristicCount = 20000;
constexpr int ConversionCount = 2000;
constexpr int VerbalTableCount = 200;
// The ranges in appendLayouts() and the offsets 50, 100, 150 and 175 in appendAxisPts() and
// appendCharacteristics() are fixed to 200 layouts; change them together.
constexpr int LayoutCount = 200;
constexpr int AxisPtsCount = 1000;

constexpr const char* dataTypes[] = {"UBYTE", "SBYTE", "UWORD", "SWORD", "ULONG", "SLONG", "FLOAT32_IEEE", "FLOAT64_IEEE"};

// Declared apart from its definition because GCC rejects a trailing attribute on a function
// definition. With the attribute the compiler checks the arguments against the format.
inline void appendf(QByteArray& text, const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
inline void appendf(QByteArray& text, const char* format, ...)
{
    // One call can add at most 511 characters; longer text is cut without notice, so long fixed
    // blocks go through text.append() instead.
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, so a result of 600 has to be
    // limited to the 511 characters that line holds.
    text.append(line, qMin(n, int(sizeof line) - 1));
}

// Record layouts: 0-49 single values, 50-99 curves (X axis in the record),
// 100-149 maps (X and Y), 150-174 axis points, 175-199 value blocks.
inline void appendLayouts(QByteArray& text)
{
    for (int i = 0; i < LayoutCount; ++i) {
        const char* type = dataTypes[i % 8];
        // Axis types come from entries 2 to 5 only, the integers UWORD to SLONG. Layout 102 holds
        // FLOAT32_IEEE values (102 % 8 = 6) on ULONG axes (2 + 102 % 4 = 4).
        const char* axisType = dataTypes[2 + i % 4];
        appendf(text, "    /begin RECORD_LAYOUT RL_%03d\n", i);
        if (i < 50 || i >= 175) {
            appendf(text, "      FNC_VALUES 1 %s COLUMN_DIR DIRECT\n", type);
        } else if (i < 100) {
            appendf(text, "      NO_AXIS_PTS_X 1 UWORD\n      AXIS_PTS_X 2 %s INDEX_INCR DIRECT\n"
                          "      FNC_VALUES 3 %s COLUMN_DIR DIRECT\n", axisType, type);
        } else if (i < 150) {
            // The number after each keyword is its position in the record: point counts first,
            // then the axes, then the values.
            appendf(text, "      NO_AXIS_PTS_X 1 UBYTE\n      NO_AXIS_PTS_Y 2 UBYTE\n"
                          "      AXIS_PTS_X 3 %s INDEX_INCR DIRECT\n      AXIS_PTS_Y 4 %s INDEX_INCR DIRECT\n"
                          "      FNC_VALUES 5 %s ROW_DIR DIRECT\n", axisType, axisType, type);
        } else {
            appendf(text, "      NO_AXIS_PTS_X 1 UWORD\n      AXIS_PTS_X 2 %s INDEX_INCR DIRECT\n", axisType);
        }
        text.append("    /end RECORD_LAYOUT\n");
    }
}

// Conversions in turn: linear, rational, identical, verbal table, formula.
inline void appendConversions(QByteArray& text)
{
    for (int i = 0; i < VerbalTableCount; ++i) {
        // The 4 after TAB_VERB is the number of value and text pairs that follow; a pair added
        // below must be counted here.
        appendf(text, "    /begin COMPU_VTAB VT_%03d \"states of switch %d\" TAB_VERB 4\n", i, i);
        text.append("      0 \"Off\"\n      1 \"On\"\n      2 \"Error\"\n      3 \"Not available\"\n");
        text.append("      DEFAULT_VALUE \"invalid\"\n    /end COMPU_VTAB\n");
    }
    for (int i = 0; i < ConversionCount; ++i) {
        switch (i % 5) {
        case 0:
            // The doubled percent sign leaves a single one in the file ("%8.3"). Conversion 5 gets
            // the factor 6.25 and the offset -5.
            appendf(text, "    /begin COMPU_METHOD CM_%04d \"linear conversion %d\" LINEAR \"%%8.3\" \"km/h\"\n"
                          "      COEFFS_LINEAR %d.25 -%d\n", i, i, 1 + i % 7, i % 40);
            break;
        case 1:
            // RAT_FUNC coefficients lead from the physical to the raw value: conversion 1 writes 0
            // 2 0 0 0 1, so raw = 2 * physical. The added 1 keeps the factor from becoming 0,
            // which could not be inverted.
            appendf(text, "    /begin COMPU_METHOD CM_%04d \"rational conversion %d\" RAT_FUNC \"%%10.4\" \"Nm\"\n"
                          "      COEFFS 0 %d 0 0 0 1\n", i, i, 1 + i % 100);
            break;
        case 2:
            appendf(text, "    /begin COMPU_METHOD CM_%04d \"identity %d\" IDENTICAL \"%%6.0\" \"\"\n", i, i);
            break;
        case 3:
            // Conversions share the tables: both CM_0003 and CM_0203 refer to VT_003.
            appendf(text, "    /begin COMPU_METHOD CM_%04d \"switch states %d\" TAB_VERB \"%%4.0\" \"\"\n"
                          "      COMPU_TAB_REF VT_%03d\n", i, i, i % VerbalTableCount);
            break;
        default:
            // The two formulas must stay inverse to each other: raw 500 gives 500 * 0.1 - 40 = 10,
            // and (10 + 40) * 10 gives 500 again.
            appendf(text, "    /begin COMPU_METHOD CM_%04d \"formula %d\" FORM \"%%8.2\" \"degC\"\n"
                          "      /begin FORMULA \"X1*0.1-40\"\n        FORMULA_INV \"(X1+40)*10\"\n"
                          "      /end FORMULA\n", i, i);
            break;
        }
        text.append("    /end COMPU_METHOD\n");
    }
}

// Type, conversion and optional parts follow from the index alone, so each run yields the same
// text. Addresses are 8 bytes apart, the size of the widest type; the last one, 0x7004E1F8, lies
// inside the Variables segment of generatedDescription(), which has to grow with MeasurementCount.
inline void appendMeasurements(QByteArray& text)
{
    for (int i = 0; i < MeasurementCount; ++i) {
        const char* type = dataTypes[i % 8];
        appendf(text, "    /begin MEASUREMENT M_%05d \"Measurement %d of the generated engine controller\"\n"
                      "      %s CM_%04d 0 0 -1000 1000\n      ECU_ADDRESS 0x%08X\n      FORMAT \"%%10.3\"\n"
                      "      DISPLAY_IDENTIFIER Display_M_%05d\n",
                i, i, type, i % ConversionCount, 0x70000000u + 8u * unsigned(i), i);
        text.append("      BIT_MASK 0xFFFFFFFF\n");
        // Every tenth measurement is an array: M_00010 gets 2 + 10 % 6 = 6 elements.
        if (i % 10 == 0)
            appendf(text, "      ARRAY_SIZE %d\n", 2 + i % 6);
        if (i % 2 == 0)
            text.append("      /begin ANNOTATION\n        ANNOTATION_LABEL \"origin\"\n"
                        "        /begin ANNOTATION_TEXT \"generated for the load benchmark\" /end ANNOTATION_TEXT\n"
                        "      /end ANNOTATION\n");
        // Event 0x0001 must be among the events that appendXcp() declares; it is the one named "2
        // ms".
        if (i % 4 == 0)
            text.append("      /begin IF_DATA XCP\n        /begin DAQ_EVENT VARIABLE\n"
                        "          /begin DEFAULT_EVENT_LIST EVENT 0x0001 /end DEFAULT_EVENT_LIST\n"
                        "        /end DAQ_EVENT\n      /end IF_DATA\n");
        text.append("    /end MEASUREMENT\n");
    }
}

// Axis points for the common axes, 16 points each.
inline void appendAxisPts(QByteArray& text)
{
    // These addresses start above the last characteristic (0x80270F80) and stay within the
    // Calibration segment. Layouts 150 to 174 are the ones that hold nothing but an axis.
    for (int i = 0; i < AxisPtsCount; ++i)
        appendf(text, "    /begin AXIS_PTS AP_%04d \"common axis %d\" 0x%08X M_%05d RL_%03d 0 CM_%04d 16 0 8000\n"
                      "      FORMAT \"%%8.1\"\n    /end AXIS_PTS\n",
                i, i, 0x80300000u + 64u * unsigned(i), i, 150 + i % 25, i % ConversionCount);
}

// Appends one axis description; extra holds the complete lines that only some kinds need, each
// with its line feed, or is empty. The factors 7 and 3 spread the input quantities and
// conversions: i = 1000 gives M_07000 and CM_1000.
inline void appendAxis(QByteArray& text, const char* kind, int i, int points, const char* extra)
{
    appendf(text, "      /begin AXIS_DESCR %s M_%05d CM_%04d %d 0 8000\n%s      /end AXIS_DESCR\n", kind,
            (i * 7) % MeasurementCount, (i * 3) % ConversionCount, points, extra);
}

// Characteristics in turn: value, curve, map, common-axis curve, fixed-axis
// map, value block, text.
inline void appendCharacteristics(QByteArray& text)
{
    char extra[128];
    for (int i = 0; i < CharacteristicCount; ++i) {
        // Starts are 128 bytes apart. Raising CharacteristicCount beyond 24,576 would run into the
        // axis points at 0x80300000.
        const unsigned address = 0x80000000u + 128u * unsigned(i);
        const int kind = i % 7;
        const char* kindWord = kind == 0 ? "VALUE" : kind == 1 || kind == 3 ? "CURVE" : kind == 2 || kind == 4 ? "MAP"
            : kind == 5 ? "VAL_BLK" : "ASCII";
        // The layout has to fit the kind. Common-axis curves and fixed-axis maps keep no axis
        // points in their record, so they take the value-only layouts 0 to 49 like single values.
        // C_00008 is a curve (8 % 7 = 1) with RL_058.
        const int layout = kind == 0 || kind == 6 ? i % 50 : kind == 1 ? 50 + i % 50 : kind == 2 ? 100 + i % 50
            : kind == 5 ? 175 + i % 25 : i % 50;
        // Texts use CM_0002, an identical conversion, so that their characters are not scaled.
        appendf(text, "    /begin CHARACTERISTIC C_%05d \"Calibration value %d of the generated engine controller\"\n"
                      "      %s 0x%08X RL_%03d 0 CM_%04d -1000 8000\n      FORMAT \"%%8.2\"\n"
                      "      EXTENDED_LIMITS -2000 16000\n",
                i, i, kindWord, address, layout, kind == 6 ? 2 : i % ConversionCount);
        switch (kind) {
        case 1:
            appendAxis(text, "STD_AXIS", i, 8, "");
            break;
        case 2:
            appendAxis(text, "STD_AXIS", i, 6, "");
            // The index moved by one gives the Y axis another input quantity than X: C_00002 has
            // M_00014 and M_00021.
            appendAxis(text, "STD_AXIS", i + 1, 4, "");
            break;
        case 3:
            std::snprintf(extra, sizeof extra, "        AXIS_PTS_REF AP_%04d\n", i % AxisPtsCount);
            // The 16 points equal the size appendAxisPts() gives each common axis.
            appendAxis(text, "COM_AXIS", i, 16, extra);
            break;
        case 4:
            // The last number of each FIX_AXIS parameter line is its point count and must equal
            // the points argument: 5 here, 3 for the second axis.
            appendAxis(text, "FIX_AXIS", i, 5, "        FIX_AXIS_PAR_DIST 0 100 5\n");
            appendAxis(text, "FIX_AXIS", i, 3, "        FIX_AXIS_PAR 10 2 3\n");
            break;
        case 5:
            appendf(text, "      NUMBER %d\n", 4 + i % 12);
            break;
        case 6:
            text.append("      NUMBER 16\n");
            break;
        default:
            break;
        }
        text.append("    /end CHARACTERISTIC\n");
    }
}

inline void appendXcp(QByteArray& text)
{
    text.append("    /begin IF_DATA XCP\n"
                "      /begin PROTOCOL_LAYER\n"
                "        0x0104 2000 100 0 200 0 0 0\n        0xF8 0x0400\n"
                "        BYTE_ORDER_MSB_LAST\n        ADDRESS_GRANULARITY_BYTE\n"
                "        OPTIONAL_CMD GET_COMM_MODE_INFO\n        OPTIONAL_CMD SET_MTA\n"
                "      /end PROTOCOL_LAYER\n"
                "      /begin DAQ\n"
                "        DYNAMIC 0x10 3 0\n        OPTIMISATION_TYPE_DEFAULT\n        ADDRESS_EXTENSION_FREE\n"
                "        IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE\n        GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE\n"
                "        0x07\n        NO_OVERLOAD_INDICATION\n");
    // Cycles double from 1 to 128 ms, and the event number is the loop index: e = 3 gives "8 ms",
    // number 3, cycle 8.
    for (int e = 0; e < 8; ++e)
        appendf(text, "        /begin EVENT \"%d ms\" \"e%d\" %d DAQ 255 %d 6 0\n        /end EVENT\n", 1 << e, e, e,
                1 << e);
    text.append("      /end DAQ\n"
                "      /begin XCP_ON_CAN 0x0102\n"
                "        CAN_ID_MASTER 0x7E0\n        CAN_ID_SLAVE 0x7E8\n        BAUDRATE 500000\n"
                "      /end XCP_ON_CAN\n"
                "    /end IF_DATA\n");
}

// Builds the whole description in memory. Both memory segments written here must cover the
// addresses that the append functions hand out.
inline QByteArray generatedDescription()
{
    QByteArray text;
    // Reserved above the expected 20 MB, so that the many small appends do not copy the growing
    // text again and again.
    text.reserve(24 * 1024 * 1024);
    text.append("ASAP2_VERSION 1 71\n/begin PROJECT Generated \"generated engine controller\"\n"
                "  /begin HEADER \"benchmark\"\n    VERSION \"1.0\"\n  /end HEADER\n"
                "  /begin MODULE Engine \"engine controller\"\n"
                "    /begin MOD_COMMON \"\"\n      BYTE_ORDER MSB_LAST\n      ALIGNMENT_BYTE 1\n"
                "    /end MOD_COMMON\n"
                "    /begin MOD_PAR \"\"\n      VERSION \"generated\"\n"
                "      /begin MEMORY_SEGMENT Calibration \"\" DATA FLASH INTERN 0x80000000 0x400000 -1 -1 -1 -1 -1\n"
                "      /end MEMORY_SEGMENT\n"
                "      /begin MEMORY_SEGMENT Variables \"\" VARIABLES RAM INTERN 0x70000000 0x80000 -1 -1 -1 -1 -1\n"
                "      /end MEMORY_SEGMENT\n"
                "    /end MOD_PAR\n");
    appendXcp(text);
    appendLayouts(text);
    appendConversions(text);
    appendMeasurements(text);
    appendAxisPts(text);
    appendCharacteristics(text);
    text.append("  /end MODULE\n/end PROJECT\n");
    return text;
}

// A short write counts as a failure, so a truncated description is not passed on as usable.
inline bool writeDescription(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Written once per run into a temporary directory; empty when it cannot be.
inline const QString& descriptionFile()
{
    // Static, so the directory lasts until the program ends and is then removed with the file. It
    // must be declared before path, whose initializer uses it.
    static QTemporaryDir dir;
    // The initializer runs on the first call only. A failure is kept as well: later calls return
    // the same empty path without another attempt.
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("generated.a2l"));
        return dir.isValid() && writeDescription(p, generatedDescription()) ? p : QString();
    }();
    return path;
}

} // namespace benchgenerateda2l

#endif // BENCHGENERATEDA2L_H
