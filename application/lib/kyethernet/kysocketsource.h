#ifndef KYSOCKETSOURCE_H
#define KYSOCKETSOURCE_H

// What the TCP and UDP socket sources do alike: the shared settings and their
// texts, the spied Ethernet source, the project element's common part and
// the log-file hooks of the index log with its ".data" side file. GUI thread,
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

    // project is not owned and outlives the source.
    KySocketSource(KyProject* project, const LogFormat& format);

    // KySource, KyDataSource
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
    // Replaces the spied Ethernet source without connecting or announcing.
    void setEthernetSource(KyEthernetSource* source);
    KyEthernetSource* getEthernetSource() const;

public slots:
    // Called when an Ethernet source's display text changed.
    void onEDisplayTextChanged();

protected:
    ~KySocketSource() override;

    // The subclass's settings, in its private object. Not called while the
    // base classes are built or destroyed.
    virtual KySocketSourceSettings& socketSettings() const = 0;

    // Sets the socket mode (0 to 2); on entering spy mode spies on the
    // project's first Ethernet source (setEthernetSourceIndex(0)), on leaving
    // it releases the spied one (parentSourceChanged). The old mode, or -1
    // when mode is out of range or unchanged (nothing done).
    int switchSocketMode(int mode);
    // Spies on the project's Ethernet source at index (parentSourceChanged);
    // false for an index out of range or the source already spied.
    bool chooseEthernetSource(int index);
    // Writes the type, the spied source's id and the shared settings.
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
    // The project's Ethernet sources, in list order.
    QList<KyEthernetSource*> ethernetSources() const;
    // Disconnects from the spied source and forgets it.
    void releaseEthernetSource();
    // Spies on source and follows its display text.
    void attachEthernetSource(KyEthernetSource* source);

    const LogFormat m_format;
};

#endif // KYSOCKETSOURCE_H
