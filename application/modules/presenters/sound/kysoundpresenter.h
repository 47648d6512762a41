#ifndef KYSOUNDPRESENTER_H
#define KYSOUNDPRESENTER_H

#include "kysinglesourcepresenter.h"

#include <QtCore/QPointer>

class KyQueue;
class KySoundSource;
class KySpectrumProcessor;
#include "kywaveformwidget.h"

// "Sound visualizer": the waveform and spectrum bars of one sound source.
// The waveform comes from the presenter's own listener queue (drained in the
// GUI thread); the spectrum from a KySpectrumProcessor thread on a second
// queue of the same source, so each path sees every block. While no widget
// is open the waveform queue is drained and dropped, so it never fills up.
// GUI thread.
class KySoundPresenter : public KySingleSourcePresenter
{
    Q_OBJECT
    Q_PROPERTY(int backgroundTransparency READ getBackgroundTransparency WRITE setBackgroundTransparency)
    Q_PROPERTY(float lowFrequencyLimit READ getLowFrequencyLimit WRITE setLowFrequencyLimit)
    Q_PROPERTY(float highFrequencyLimit READ getHighFrequencyLimit WRITE setHighFrequencyLimit)
    Q_PROPERTY(float spectrumAmplitudeFactor READ getSpectrumAmplitudeFactor WRITE setSpectrumAmplitudeFactor)
    Q_PROPERTY(int numBars READ getNumBars WRITE setNumBars)
    Q_PROPERTY(bool useHannWindow READ getUseHannWindow WRITE setUseHannWindow)
public:
    // source may be null (a presenter being loaded).
    KySoundPresenter(KyProject* project, KySource* source);

    const QString getObjectText() override;
    QIcon getIcon() override;
    KyPresenterDescriptor* getDescriptor() override;
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;

    // Alpha of the background colour in percent (alpha * 100 / 255).
    int getBackgroundTransparency() const;
    void setBackgroundTransparency(int percent);
    // kHz. Low: 0 .. high - 0.5; high: low + 0.5 .. 20; corrections are
    // announced by propertyChanged.
    float getLowFrequencyLimit() const { return m_lowFrequencyLimit; }
    void setLowFrequencyLimit(float kHz);
    float getHighFrequencyLimit() const { return m_highFrequencyLimit; }
    void setHighFrequencyLimit(float kHz);
    float getSpectrumAmplitudeFactor() const { return m_amplitudeFactor; }
    void setSpectrumAmplitudeFactor(float factor);
    int getNumBars() const { return m_numBars; }
    void setNumBars(int bars);
    bool getUseHannWindow() const { return m_useHannWindow; }
    void setUseHannWindow(bool on);

    KySpectrumProcessor* getProcessor() const { return m_processor; }
    KyWaveFormWidget* getWidget() const { return m_widget; }
    KyQueue* getWaveformQueue() const;

public slots:
    void refresh() override;
    void onDataAvailable();
    void onPresenterWidgetDestroyed();

protected:
    ~KySoundPresenter() override;
    void setup() override;
    void reset() override;

private:
    void attach();
    void stopProcessor();
    void updateWidgetBars();
    KySoundSource* soundSource() const;

    KyReference<KyQueue> m_queue;
    QPointer<KyWaveFormWidget> m_widget;
    KySpectrumProcessor* m_processor = nullptr; // owned
    float m_lowFrequencyLimit = 0.0f;
    float m_highFrequencyLimit = 2.0f;
    float m_amplitudeFactor = 0.15f;
    int m_numBars = 20;
    bool m_useHannWindow = true;
};

#endif // KYSOUNDPRESENTER_H
