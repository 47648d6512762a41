#ifndef KYVIDEOPRESENTER_H
#define KYVIDEOPRESENTER_H

// Shows the newest frame of one video source in a software or an OpenGL
// view, with the outlines the image processors of the "Overlays" menu find
// (on an analyser thread) and the text lines other presenters push through
// KyValueDisplayInterface (the fixed trace's signal values). Frames arrive
// through a listener queue whose dataAvailable() is queued into the GUI
// thread; only the newest queued frame is shown.
//
// GUI thread, as are both views.

#include "kyimageprocessor.h"
#include "kyproject.h"
#include "kysinglesourcepresenter.h"
#include "kyvaluedisplayinterface.h"
#include "kyvideoframedata.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class KyImageAnalyzerThread;
class KyQueue;
class KyVideoRenderInterface;
class QAction;
class QSignalMapper;

class KyVideoPresenter : public KySingleSourcePresenter, public KyValueDisplayInterface
{
    Q_OBJECT
    Q_INTERFACES(KyValueDisplayInterface)
    Q_PROPERTY(bool useOpenGLRendering READ getUseOpenGLRendering WRITE setUseOpenGLRendering)
    Q_PROPERTY(bool showFPSOnCapture READ getShowFPSOnCapture WRITE setShowFPSOnCapture)
    Q_PROPERTY(bool adjustWindowSizeToVideo READ getAdjustWindowSizeToVideo WRITE setAdjustWindowSizeToVideo)
    Q_PROPERTY(int downScaleFactor READ getDownScaleFactor WRITE setDownScaleFactor)
    Q_PROPERTY(int brightness READ getBrightness WRITE setBrightness)
    Q_PROPERTY(bool brightnessVisible READ getUseOpenGLRendering)
    Q_PROPERTY(int contrast READ getContrast WRITE setContrast)
    Q_PROPERTY(bool contrastVisible READ getUseOpenGLRendering)
    Q_PROPERTY(int hue READ getHue WRITE setHue)
    Q_PROPERTY(bool hueVisible READ getUseOpenGLRendering)
    Q_PROPERTY(int saturation READ getSaturation WRITE setSaturation)
    Q_PROPERTY(bool saturationVisible READ getUseOpenGLRendering)
    Q_PROPERTY(int temperature READ getTemperature WRITE setTemperature)
    Q_PROPERTY(bool temperatureVisible READ getUseOpenGLRendering)
    Q_PROPERTY(int tint READ getTint WRITE setTint)
    Q_PROPERTY(bool tintVisible READ getUseOpenGLRendering)
public:
    // source may be null (a presenter being read from the project file).
    KyVideoPresenter(KyProject* project, KyReference<KySource> source);

    // --- KyComponent / KyPresenter ----------------------------------------
    const QString getObjectText() override;
    QIcon getIcon() override;
    // The base actions, "Overlays" once built, "Clear display".
    QList<QAction*> actions(QWidget* parent) override;
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;

    // --- KyValueDisplayInterface ------------------------------------------
    void setDisplayValue(const QString& key, const QString& text) override;
    void removeDisplayValue(const QString& key) override;

    // --- Properties --------------------------------------------------------
    bool getUseOpenGLRendering() const { return m_useOpenGLRendering; }
    void setUseOpenGLRendering(bool on);
    bool getShowFPSOnCapture() const { return m_showFPSOnCapture; }
    void setShowFPSOnCapture(bool on);
    bool getAdjustWindowSizeToVideo() const { return m_adjustWindowSizeToVideo; }
    void setAdjustWindowSizeToVideo(bool on);
    int getDownScaleFactor() const { return m_downScaleFactor; }
    // Not clamped here: the editor keeps it within 1..8.
    void setDownScaleFactor(int factor) { m_downScaleFactor = factor; }
    int getBrightness() const { return m_brightness; }
    void setBrightness(int value);
    int getContrast() const { return m_contrast; }
    void setContrast(int value);
    int getHue() const { return m_hue; }
    void setHue(int value);
    int getSaturation() const { return m_saturation; }
    void setSaturation(int value);
    int getTemperature() const { return m_temperature; }
    void setTemperature(int value);
    int getTint() const { return m_tint; }
    void setTint(int value);

    // --- What the views read ----------------------------------------------
    // The project prepares and no frame was shown yet ("Wating for camera ...").
    bool isWaiting() const { return m_waiting; }
    const QMap<QString, QString>& getDisplayValues() const { return m_displayValues; }
    const QList<KyImageProcessor::Object>& getObjectList() const { return m_objectList; }
    // The current view, null while none.
    QWidget* getView() const { return m_view; }
    KyImageAnalyzerThread* getAnalyzer() const { return m_analyzer; }
    QAction* getOverlaysAction() const { return m_overlaysAction; }
    QAction* getClearAction() const { return m_clearAction; }

signals:
    void displayValuesCleared(quint64 presenter_id);

public slots:
    void refresh() override;
    void onDataAvailable();
    void onPresenterWidgetDestroyed();
    void onDataSelected(KySource* source, KyData* data);
    void onClearSelection();
    void onClearDisplayValues();
    void onUpdateObjectList(QList<KyImageProcessor::Object> object_list);
    void onImageProcessorToggled(QString key);
    void addImageProcessor(QString key);
    void buildOverlayMenu();
    void onStateChanged(KyProject::State previous_state, KyProject::State new_state);

protected:
    ~KyVideoPresenter() override;

    void setup() override;
    void reset() override;

private:
    void connectSource();
    void connectFPS();
    void createAnalyzer();
    void deleteAnalyzer();
    void showFrame(const KyReference<KyVideoFrameData>& frame, bool inIdle);
    void repaintView();
    // The render's settings from the members, then a repaint.
    void applyColorAdjustment();
    void applyWhiteBalance();
    void applyAdjustments();

    KyReference<KyQueue> m_queue;
    QPointer<QWidget> m_view;
    KyVideoRenderInterface* m_render = nullptr; // the view, through the interface
    KyReference<KyVideoFrameData> m_selectedFrame;
    QMap<QString, QString> m_displayValues;
    QAction* m_clearAction = nullptr;            // Qt child
    QAction* m_overlaysAction = nullptr;         // Qt child; its menu belongs to the view
    QSignalMapper* m_overlayMapper = nullptr;    // Qt child
    KyImageAnalyzerThread* m_analyzer = nullptr; // stopAndDelete() ends it
    QList<KyImageProcessor::Object> m_objectList;
    bool m_waiting = false;
    bool m_showFPSOnCapture = true;
    bool m_useOpenGLRendering = false;
    bool m_adjustWindowSizeToVideo = true;
    int m_downScaleFactor = 1;
    int m_brightness = 0;
    int m_contrast = 0;
    int m_hue = 0;
    int m_saturation = 0;
    int m_temperature = 0;
    int m_tint = 0;
};

#endif // KYVIDEOPRESENTER_H
