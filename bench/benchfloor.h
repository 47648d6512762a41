#ifndef BENCHFLOOR_H
#define BENCHFLOOR_H

// The floor of a timing benchmark: the same work on the same data done the
// plainest way, timed in the same process and run, so that a loaded machine
// moves a figure and its floor alike while a slow path moves the figure alone.
// A figure "x" gets the counters floor_x (the floor in x's unit) and
// ratio_to_floor (x over floor_x: below 1 for a rate short of its floor,
// above 1 for a time or latency above it).

#include <benchmark/benchmark.h>

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QIODevice>
#include <QtCore/QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Seconds per call of fn, called until minSeconds have passed (at least once).
template <class F>
double benchSecondsPerCall(F&& fn, double minSeconds = 0.3)
{
    QElapsedTimer t;
    t.start();
    qint64 calls = 0;
    do {
        fn();
        ++calls;
    } while (t.nsecsElapsed() < qint64(minSeconds * 1e9));
    return t.nsecsElapsed() / 1e9 / double(calls);
}

// Seconds of one call of fn.
template <class F>
double benchSecondsOf(F&& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e9;
}

// floor_<figure> and ratio_to_floor (0 while the floor is 0).
inline void benchReportFloor(benchmark::State& state, const std::string& figure, double value, double floor)
{
    state.counters["floor_" + figure] = floor;
    state.counters["ratio_to_floor"] = floor > 0 ? value / floor : 0;
}

// The bytes of count pairs of hex digits at digits (the body of an
// S-record or an Intel HEX record) into out; their sum.
inline unsigned benchHexBytes(const char* digits, int count, unsigned char* out)
{
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10; };
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>(nibble(digits[2 * i]) << 4 | nibble(digits[2 * i + 1]));
        sum += out[i];
    }
    return sum;
}

// Calls fn(line, length) for every line of text, its line feed left off,
// while fn returns true; false when fn stopped it.
template <class F>
bool benchForEachLine(const QByteArray& text, F&& fn)
{
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p < end) {
        const char* eol = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        if (!fn(p, int(eol - p)))
            return false;
        p = eol + 1;
    }
    return true;
}

// The records of a log file open on device: what follows its header (a
// QDataStream of the log's version, 12: the magic number and the header
// text), read in one piece.
inline QByteArray benchLogRecords(QIODevice& device)
{
    QDataStream header(&device);
    header.setVersion(12);
    quint64 magic;
    QString text;
    header >> magic >> text;
    return device.readAll();
}

// The q-quantile (0..1) of samples, 0 when there are none.
inline double benchQuantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0;
    const size_t at = std::min(samples.size() - 1, size_t(q * double(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + at, samples.end());
    return samples[at];
}

#endif // BENCHFLOOR_H
