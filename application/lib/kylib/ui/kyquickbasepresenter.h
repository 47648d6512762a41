#ifndef KYQUICKBASEPRESENTER_H
#define KYQUICKBASEPRESENTER_H

#include "kylib_global.h"
#include "kysinglesourcepresenter.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlError>
#include <QtQuick/QQuickView>
#include <QtQuickWidgets/QQuickWidget>

class KyData;
class QQmlContext;
class QQmlEngine;

// A single-source presenter that shows a QML file. It owns the QML engine,
// builds the view in one of three forms (the scene inside the presenter
// window, a QQuickView while full screen, or the file instantiated as an
// object of its own beside the application), reloads the file when it got
// newer on disk, publishes the source's QML properties as context properties
// and reports QML errors and warnings through the component log.
//
// An error that repeats (a handler that throws on every datum) is logged once
// at once; the identical ones after it are counted and logged as one line
// "<error> (repeated N times)" at most once a second, or as soon as a
// different error comes, so the log keeps its other lines and every
// occurrence is counted.
//
// Only local files and Qt resources are loaded ("file:" and "qrc:" URLs or a
// plain path): anything else (http: ...) would fetch and run code from
// elsewhere, so it is refused with a message in the component log. While the
// project's scripts are off (KyProject::areScriptsAllowed) only Qt resources
// load; a local file is left out with a message in the component log.
//
// Concrete QML presenters supply the file, the descriptor, refresh(),
// setup() and reset(); KyQuickPresenter adds the data path. GUI thread only.
class KYLIB_EXPORT KyQuickBasePresenter : public KySingleSourcePresenter
{
    Q_OBJECT
public:
    enum ComponentMode {
        PresenterView = 0,        // the scene in the presenter window (QQuickView full screen)
        ApplicationComponent = 1, // the file as an object of its own; presenter window hidden
    };
    Q_ENUM(ComponentMode)

    // source may be null.
    KyQuickBasePresenter(KyProject* project, const KyReference<KySource>& source, const QUrl& qmlSource);

    QUrl getQMLSource() const { return m_qmlSource; }
    // A plain path is taken as a local file. Reloads at once when a view
    // exists and reloadNow is set.
    void setQMLSource(const QUrl& url, bool reloadNow);
    ComponentMode getComponentMode() const { return m_componentMode; }

    // True for the URLs that may be loaded: local files and Qt resources.
    static bool isAllowedQMLSource(const QUrl& url);

    // --- KyPresenter ------------------------------------------------------
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    bool showPresenterWindow(QWidget* window) override;

public slots:
    virtual void onPresenterWidgetDestroyed();
    void onWarnings(const QList<QQmlError>& warnings);
    // Reloads when the local file is newer than the last load.
    void checkQMLSource();
    void onStatusChanged(QQuickWidget::Status new_status);
    void onQuickViewStatusChanged(QQuickView::Status new_status);
    void onComponentStatusChanged(QQmlComponent::Status status);

protected:
    ~KyQuickBasePresenter() override;

    // Disposes the view, asks the shell for a new one, reloads.
    void setComponentMode(ComponentMode mode);
    QQmlEngine* engine() const { return m_engine; }
    QQmlContext* rootContext() const;
    QObject* presenterW() const { return m_view; }
    QObject* rootObject() const;
    // Loads the file into the current view; without force only when a
    // reload is pending.
    void reload(bool force);
    // Puts the datum's values into the context (the source's non-constant
    // QML properties).
    void updateContent(KyData* data);
    // Every QML property of the source as a context property.
    virtual void registerContextProperties(QQmlContext* context);

private:
    void initQMLEngine();
    void closePresenterQuickViewWindow();
    void reportErrors(const QList<QQmlError>& errors);
    // Logs line, or counts it when it repeats the last error of the
    // running interval.
    void reportError(const QString& line);
    // Logs the count of repeats not logged yet, if any.
    void flushRepeatedError();
    void onRepeatIntervalEnd();

    ComponentMode m_componentMode = PresenterView;
    QObject* m_view = nullptr;
    QQmlEngine* m_engine = nullptr;        // child of the presenter
    QQmlComponent* m_component = nullptr;  // child of the presenter
    QUrl m_qmlSource;
    bool m_reloadPending = true;
    QDateTime m_loadedAt;
    // The last error logged, and how often it came again since then without
    // being logged. m_repeatTimer runs while m_lastError is counted.
    QString m_lastError;
    int m_repeatCount = 0;
    QTimer m_repeatTimer;
};

#endif // KYQUICKBASEPRESENTER_H
