#ifndef KYSOCKETSOURCE_H
#define KYSOCKETSOURCE_H

// What the TCP and UDP socket sources do alike: the source type and its
// descriptor, the shared settings with their properties and texts, the
// display and object texts' common form, the spied Ethernet source, the
// project element's common part and the log-file hooks of the index log
// with its ".data" side file. GUI thread,
// except the log-file hooks the packet worker calls (openLogStream,
// closeLogStream, handleBreakRecord).

#include "kyethernet_global.h"
#include "kygenericpacketdatafileinterface.h"
#include "kygenericsocketsource.h"

#include <QtCore/QStringList>

class KyComponent;
class KyEthernetSource;
class KyProject;
class QDomDocument;
class QDomElement;
struct KySocketSourceSettings;

class KYETHERNET_EXPORT KySocketSource : public KyGenericSocketSource, public KyGenericPacketDataFileInterface
{
    Q_OBJECT
    Q_INTERFACES(KyGenericPacketDataFileInterface)
    Q_PROPERTY(QString displayText READ getUserDisplayText WRITE setUserDisplayText)
    Q_PROPERTY(QString shortDisplayText READ getUserShortDisplayText WRITE setUserShortDisplayText)
    Q_PROPERTY(QStringList socketModeList READ getSocketModeList)
    Q_PROPERTY(bool listenAddressVisible READ isListenAddressVisible)
    Q_PROPERTY(bool clientAddressVisible READ isClientAddressVisible)
    Q_PROPERTY(bool spyToAddressVisible READ isSpyToAddressVisible)
    Q_PROPERTY(bool spyFromAddressVisible READ isSpyFromAddressVisible)
    Q_PROPERTY(int ethernetSource READ getEthernetSourceIndex WRITE setEthernetSourceIndex)
    Q_PROPERTY(QStringList ethernetSourceList READ getEthernetSourceList)
    Q_PROPERTY(bool ethernetSourceVisible READ isEthernetSourceVisible)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText NOTIFY commentTextChanged)
public:
    // The two files of a socket log: the index log (suffix, magic, header
    // text) and its ".data" side file (magic, header text).
    struct LogFormat
    {
        QString suffix;
        quint64 logMagic;
        QString logHeaderText;
        quint64 dataMagic;
        QString dataHeaderText;
    };

    // project is not owned and outlives the source; type is the source
    // type ("tcp-socket", "udp-socket") its descriptor is registered under.
    KySocketSource(KyProject* project, const QString& type, const LogFormat& format);

    // KySource, KyDataSource
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;
    // The spied Ethernet source in spy mode, else none.
    KyReference<KySource> getParentSource() const override;
    QString getScriptParameters() override;
    // Creates the side file (header, no break mark) before recording.
    bool record(KyLogDataFile* file, qint64 start) override;
    // Also closes the playback side file and deletes the log's ".data" file.
    void logFileRemoved(KyLogDataFile* file) override;

    // Settings (GUI thread).
    QString getUserDisplayText() const;
    void setUserDisplayText(const QString& text);
    QString getUserShortDisplayText() const;
    void setUserShortDisplayText(const QString& text);
    int getSocketMode() const; // 0 client, 1 server, 2 spy
    QStringList getSocketModeList() const;
    QString getListenAddress() const;
    bool isListenAddressVisible() const;
    QString getClientAddress() const;
    bool isClientAddressVisible() const;
    QString getSpyToAddress() const;
    bool isSpyToAddressVisible() const;
    QString getSpyFromAddress() const;
    bool isSpyFromAddressVisible() const;
    // Position of the spied source among the project's Ethernet sources (0
    // when it is none of them).
    int getEthernetSourceIndex() const;
    // Spies on the project's Ethernet source at index (see
    // chooseEthernetSource); the subclass may announce more.
    virtual void setEthernetSourceIndex(int index);
    QStringList getEthernetSourceList() const;
    bool isEthernetSourceVisible() const;
    // The Ethernet sources of project (may be null: none), in list order:
    // the sources a socket source can spy on.
    static QList<KyEthernetSource*> projectEthernetSources(KyProject* project);
    // Replaces the spied Ethernet source without connecting or announcing.
    void setEthernetSource(KyEthernetSource* source);
    KyEthernetSource* getEthernetSource() const;
    QString getCommentText() const;
    void setCommentText(const QString& text);

signals:
    void commentTextChanged();

public slots:
    // Called when an Ethernet source's display text changed.
    void onEDisplayTextChanged();

protected:
    ~KySocketSource() override;

    // The subclass's settings, in its private object. Not called while the
    // base classes are built or destroyed.
    virtual KySocketSourceSettings& socketSettings() const = 0;

    // The user's short name when set, else shortName with "#n" for a
    // display index.
    QString socketDisplayText(const QString& shortName) const;
    // The user's display name when set, else "<protocol>@client:port",
    // "<protocol>-SVR@listen:port" or, in spy mode, "<protocol>-Spy@spyText";
    // then " - " and the display text.
    QString socketObjectText(const QString& protocol, int port, const QString& spyText) const;
    // A spy end point ("host:port", "host", ":port") as the object text
    // shows it: the host trimmed or "*" for none, then ":port" when given.
    static QString spyEndText(const QString& address);
    // Stops following the spied source's display text. The subclass calls it
    // first in its destructor: the slot reads the settings it deletes.
    void unfollowEthernetSource();
    // Sets the socket mode (0 to 2); on entering spy mode spies on the
    // project's first Ethernet source (setEthernetSourceIndex(0)), on leaving
    // it releases the spied one (parentSourceChanged). The old mode, or -1
    // when mode is out of range or unchanged (nothing done).
    int switchSocketMode(int mode);
    // Spies on the project's Ethernet source at index (parentSourceChanged);
    // false for an index out of range or the source already spied.
    bool chooseEthernetSource(int index);
    // Writes the type, the spied source's id and the shared settings (the
    // comment included; the subclass loads that with setCommentText).
    void saveSocketSettings(QDomElement& element);
    // Spies on the Ethernet source whose id element's "ethernet_source_id"
    // gives (parentSourceChanged in spy mode), or none when it is not in
    // project; false when that is the source already spied, else true after
    // propertyChanged("ethernetSource").
    bool restoreEthernetSource(KyProject* project, const QDomElement& element);

    // KyGenericPacketDataSource
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override;
    bool openLogStream(KyLogDataFile* file) override;
    void closeLogStream() override;
    bool handleBreakRecord(KyLogDataFile* file) override;

private slots:
    void onSourceAdded(KySource* source);
    void onComponentRemoved(KyComponent* component);

private:
    // The own project's Ethernet sources (projectEthernetSources).
    QList<KyEthernetSource*> ethernetSources() const;
    // Disconnects from the spied source and forgets it.
    void releaseEthernetSource();
    // Spies on source and follows its display text.
    void attachEthernetSource(KyEthernetSource* source);

    const QString m_type;
    const LogFormat m_format;
};

#endif // KYSOCKETSOURCE_H
