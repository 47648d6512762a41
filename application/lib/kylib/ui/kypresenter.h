#ifndef KYPRESENTER_H
#define KYPRESENTER_H

#include "kylib_global.h"
#include "kycomponent.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtGui/QColor>

class KyData;
class KyPresenterDescriptor;
class KyProject;
class KySlaveSource;
class KySource;
class QAction;
class QDomDocument;
class QDomElement;
class QMenu;
class QPainter;
class QScreen;

// Base of every view of project data (traces, graphs, gauges, QML views ...).
//
// A presenter is a component of the project's presenter list. The base keeps
// the title (nickname, or type name with display number), the window
// preferences (stay on top, background colour), full-screen display on one
// screen (at most one presenter per screen in the process), an optional
// parent presenter and the common attributes of the "Presenter" element of
// the project file. Concrete presenters supply the widget, the source
// handling and the data handling.
//
// Threads: GUI thread, except dispatchBacktrace() and handleBacktraceData(),
// which the project's backtrace dispatch thread calls. Those two only read
// their sources and hand results to the GUI thread by queued invocation.
class KYLIB_EXPORT KyPresenter : public KyComponent
{
    Q_OBJECT
    Q_PROPERTY(QString nickName READ getNickName WRITE setNickName)
    Q_PROPERTY(QString type READ getTypeString)
    Q_PROPERTY(int displayIndex READ getDisplayIndex WRITE setDisplayIndex)
    Q_PROPERTY(bool showNickName READ getShowNickName WRITE setShowNickName)
    Q_PROPERTY(QColor backgroundColor READ getBackgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(bool fullscreenMode READ isFullScreenMode)
    Q_PROPERTY(QString fullscreenName READ getFullScreenName)
public:
    // A presenter's answer to one backtrace round.
    enum BacktraceResult : qint32 {
        // Wants the next older datum.
        BacktraceContinue = 0,
        // Wants no more itself; still asked while a child presenter wants data.
        BacktraceSatisfied = 1,
        // Wants no more; its children that still want data go on top-level.
        BacktraceFinished = 2
    };
    Q_ENUM(BacktraceResult)

    // The colour in which views paint selected rows (119, 119, 255).
    static const QColor VSelectedColor;

    // project: the owning project (not owned; may be null in tools and tests).
    KyPresenter(KyProject* project, const QColor& backgroundColor);

    // --- KyComponent ------------------------------------------------------
    // Component actions, "Stay on top", "Show nickname", "Fullscreen on" (when
    // a screen exists) and "Exit fullscreen" while full screen.
    QList<QAction*> actions(QWidget* parent) override;

    // --- Operations of the concrete presenters -----------------------------
    // Called once after the presenter was made and added to the project.
    virtual void setupPresenter() = 0;
    // Makes the view: a QWidget, or a QWindow for full-screen display. The
    // caller takes the object.
    virtual QObject* createPresenterWidget() = 0;
    // Drops the view made last.
    virtual void disposePresenterWidget() = 0;
    virtual KyPresenterDescriptor* getDescriptor() = 0;
    // Whether the presenter shows that source.
    virtual bool hasReferenceToSource(KyReference<KySource> source) = 0;
    // Null by default.
    virtual KyReference<KySlaveSource> createSlaveSource(KyComponent* component, const QString& key);
    // Common attributes of the "Presenter" element.
    virtual void save(QDomDocument& document, QDomElement& element);
    virtual void load(QDomElement& element);
    // Called with the presenter's element once the whole project was read.
    virtual void delayLoad(QDomElement& element);
    // Empties the view.
    virtual void clear();
    // The search text to highlight.
    virtual void setHighlightedText(const QString& text, Qt::CaseSensitivity caseSensitivity);
    // Detaches the presenter from its source(s).
    virtual void removeSource() = 0;
    // One backtrace round (dispatch thread): depth 0 is the datum at the
    // position, 1 the one before ...; parent is the presenter's own parent.
    virtual BacktraceResult dispatchBacktrace(int depth, KyPresenter* parent) = 0;
    virtual void reconnectSourceSignal();
    // The presenter itself.
    virtual QObject* getQMLProxy();
    // Whether the shell shows the presenter window: true unless full screen.
    virtual bool showPresenterWindow(QWidget* window);
    // Empty by default.
    virtual QList<KyReference<KyComponent>> getRelatedComponentList() const;

    // --- Title and preferences --------------------------------------------
    // Null once the project is gone: a presenter may outlive it (its window
    // holds it until deleted later, and queued source signals still arrive).
    KyProject* getProject() const;
    QString getNickName() const { return m_nickName; }
    // Stored trimmed; emits update(this).
    void setNickName(const QString& nickName);
    // True only when the flag is set and the nickname is not empty.
    bool getShowNickName() const;
    int getDisplayIndex() const { return m_displayIndex; }
    // Emits update(this).
    void setDisplayIndex(int index);
    QColor getBackgroundColor() const { return m_backgroundColor; }
    // Emits backgroundColorChanged when the colour differs.
    void setBackgroundColor(const QColor& color);
    bool getStayOnTop() const;

    KyPresenter* getParentPresenter() const { return m_parentPresenter; }
    // The project's presenters whose parent is this one, in project order.
    QList<KyReference<KyPresenter>> getChildList() const;

    // --- Full screen ------------------------------------------------------
    bool isFullScreenMode() const { return m_fullScreenMode; }
    QString getFullScreenName() const { return m_fullScreenName; }
    // Goes full screen on the screen named by the stored full-screen name,
    // or leaves full-screen mode when no screen bears it.
    void restoreFullScreenMode();
    // The full-screen view made last (null while windowed).
    QObject* getFullScreenObject() const { return m_fullScreenObject; }

    // Draws text at (x, y); the first occurrence of highlight is drawn red.
    static void drawText(QPainter* painter, int x, int y, const QString& text, const QString& highlight,
                         Qt::CaseSensitivity caseSensitivity);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void raiseWindow();
    void stayOnTopToggled(bool on_top);
    void backgroundColorChanged(QColor bg_color);
    void recreatePresenterWidget();

public slots:
    // Redraws the view from its sources.
    virtual void refresh() = 0;
    void setShowNickName(bool _show_nick_name);
    void exitFullScreenMode();
    // Rebuilds the "Fullscreen on" menu (one entry per screen); the shell
    // calls it before showing the context menu.
    void updateFullscreenMenu();

protected:
    ~KyPresenter() override;

    // Connects to the current source(s).
    virtual void setup() = 0;
    // Disconnects from them.
    virtual void reset() = 0;
    // One datum of a backtrace round (dispatch thread; must not touch
    // widgets). BacktraceFinished by default.
    virtual BacktraceResult handleBacktraceData(KySource* source, int depth, KyData* data);

    void setParentPresenter(KyPresenter* parent) { m_parentPresenter = parent; }
    // Title: the nickname when shown, else base plus " #<display index + 1>"
    // when the display index is set.
    QString formatObjectText(const char* base) const;
    // The project's sources that the descriptor accepts for this presenter
    // (all of them without descriptor), in project order; empty without
    // project.
    QList<KyReference<KySource>> compatibleSources() const;

private:
    QString getTypeString();
    void showFullScreen(QScreen* screen, bool on);

    QPointer<KyProject> m_project; // not owned; cleared when the project goes
    QAction* m_stayOnTopAction;    // Qt child
    QAction* m_showNickNameAction; // Qt child
    QAction* m_fullScreenAction = nullptr; // Qt child; null while no screen
    QMenu* m_fullScreenMenu = nullptr;     // owned; the menu of m_fullScreenAction
    QAction* m_exitFullScreenAction; // Qt child
    QPointer<KyPresenter> m_parentPresenter; // not owned; cleared when it goes
    QString m_nickName;
    int m_displayIndex = -1;
    bool m_showNickName = true;
    bool m_fullScreenMode = false;
    QString m_fullScreenName;
    QPointer<QObject> m_fullScreenObject;
    QColor m_backgroundColor;

    // Screen name -> the presenter of the process that is full screen on it.
    static QHash<QString, KyPresenter*> global_fullscreen_map;
};

#endif // KYPRESENTER_H
