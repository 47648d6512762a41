#ifndef KYFREQUENCYSPECTRUM_H
#define KYFREQUENCYSPECTRUM_H

#include <QtCore/QMetaType>
#include <QtCore/QVector>

// One bin of a frequency spectrum.
struct KyFrequencySpectrumElement
{
    double frequency = 0.0; // Hz
    double amplitude = 0.0; // 0 .. 1
    double phase = 0.0;     // not computed: always 0
    bool clipped = false;   // the unclamped amplitude exceeded 1
};

// The bins 0 .. N/2 of one frame; crosses threads by value in queued signals
// (meta type "KyFrequencySpectrum").
typedef QVector<KyFrequencySpectrumElement> KyFrequencySpectrum;

Q_DECLARE_METATYPE(KyFrequencySpectrum)

#endif // KYFREQUENCYSPECTRUM_H
