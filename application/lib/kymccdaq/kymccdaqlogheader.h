#ifndef KYMCCDAQLOGHEADER_H
#define KYMCCDAQLOGHEADER_H

// Identity and header text of the DAQ source's packet log ("mccdaq"): the
// settings a log was recorded with, written as compact JSON after a fixed
// title and read back when the log is opened for playback. Any thread; plain
// values.

#include "kymccdaq_global.h"

#include <QtCore/QString>

struct KYMCCDAQ_EXPORT KyMccdaqLogHeader
{
    static constexpr quint64 Magic = 0xEBBBAAE45536141AULL;
    static QString suffix(); // "mccdaq"
    static QString title();  // "MccDAQ Device Log Data File | "

    int adcChannelCount = 0;
    QString deviceName;
    int digChannelCount = 0;
    int gainIndex = 0; // index into the source's gain list
    double samplFreq = 0.0; // Hz
    int version = 1;

    // The title followed by {"adcChannelCount":..,"deviceName":..,
    // "digChannelCount":..,"gainIndex":..,"samplFreq":..,"version":1}: no
    // white space, keys in alphabetical order.
    QString toText() const;

    // Reads the settings from a header text. False, with header untouched,
    // when the text holds no "|". Otherwise everything after the first "|"
    // is read as JSON (in the local 8-bit encoding) and true returned; a key
    // that is missing, or all of them when the text is no JSON object, reads
    // as 0. deviceName and version are not read.
    static bool parse(const QString& text, KyMccdaqLogHeader& header);
};

#endif // KYMCCDAQLOGHEADER_H
