#ifndef KYHIGHLOWLIGHTTRIGGER_H
#define KYHIGHLOWLIGHTTRIGGER_H

// Trigger kind "highlowlight-trigger" ("High lowlight trigger"): fires once
// per start when a video source's frames reach a share (percent) of bright,
// middle-tone or dark pixels. Measured by the source's shared histogram
// post-processor "highlow-light". GUI thread.

#include "kytrigger.h"
#include "kyimagepostprocessor.h"
#include "kytriggerdescriptor.h"
#include "kyvidcapture_global.h"

class KyImagePostProcessor;

class KYVIDCAPTURE_EXPORT KyHighLowlightTrigger : public KyTrigger
{
    Q_OBJECT
    Q_PROPERTY(qreal shadowThreshold READ getShadowThreshold WRITE setShadowThreshold)
    Q_PROPERTY(qreal middleToneThreshold READ getMiddleToneThreshold WRITE setMiddleToneThreshold)
    Q_PROPERTY(qreal highlightThreshold READ getHighlightThreshold WRITE setHighlightThreshold)
public:
    KyHighLowlightTrigger(KyProject* project, KySource* source);

    const QString getObjectText() override;
    QIcon getIcon() override;
    void start() override;
    void stop() override;
    void reset() override;
    bool isTriggered() override { return m_triggered; }
    void load(QDomElement& element) override;
    void save(QDomDocument& document, QDomElement& element) override;
    KyTriggerDescriptor* getTriggerDescriptor() override;

    qreal getShadowThreshold() const { return m_shadow; }
    void setShadowThreshold(qreal value) { m_shadow = value; }
    qreal getMiddleToneThreshold() const { return m_middle; }
    void setMiddleToneThreshold(qreal value) { m_middle = value; }
    qreal getHighlightThreshold() const { return m_highlight; }
    void setHighlightThreshold(qreal value) { m_highlight = value; }

public slots:
    void onHighLowlightsInfo(qreal highlight, qreal middle_tone, qreal shadows);

protected:
    ~KyHighLowlightTrigger() override;
    void setupSource() override {}

private:
    void disconnectProcessor();

    qreal m_highlight = 0;
    qreal m_middle = 0;
    qreal m_shadow = 0;
    bool m_triggered = false;
    KyReference<KyImagePostProcessor> m_processor;
};

class KYVIDCAPTURE_EXPORT KyHighLowlightTriggerDescriptor : public KyTriggerDescriptor
{
    Q_OBJECT
public:
    KyHighLowlightTriggerDescriptor();
    ~KyHighLowlightTriggerDescriptor() override;
    static KyHighLowlightTriggerDescriptor* instance();
    KyTrigger* create(KyProject* project, KySource* source) override;
    KyTrigger* load(KyProject* project, QDomElement& element) override;
    // Video sources only.
    bool isSourceCompatible(KySource* source) override;
};

#endif // KYHIGHLOWLIGHTTRIGGER_H
