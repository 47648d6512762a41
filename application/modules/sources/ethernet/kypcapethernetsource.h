#ifndef KYPCAPETHERNETSOURCE_H
#define KYPCAPETHERNETSOURCE_H

// The Ethernet source of the ethernet_source plug-in: captures one network
// adapter through libpcap, and sends recorded frames out on it in live
// playback. Properties and project element on the GUI thread; the capture
// hooks (kypcapethernetsource_capture.cpp) on the source's worker thread.

#include "kyethernetsource.h"

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>

#include <pcap/pcap.h>

class KyPCAPEthernetSource : public KyEthernetSource
{
    Q_OBJECT
    Q_PROPERTY(QString captureFilter READ getCaptureFilter WRITE setCaptureFilter)
    Q_PROPERTY(bool enableLivePlayback READ isLivePlaybackEnabled WRITE setLivePlaybackEnabled)
    Q_PROPERTY(QString livePlaybackFilter READ getLivePlaybackFilter WRITE setLivePlaybackFilter)
    Q_PROPERTY(bool livePlaybackFilterVisible READ isLivePlaybackEnabled)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText NOTIFY commentTextChanged)
public:
    // Bytes libpcap keeps of each frame; larger than any jumbo frame.
    static constexpr int SnapLength = 65549;
    // libpcap's read timeout in ms: a capture read returns at least this often.
    static constexpr int ReadTimeoutInMs = 100;

    // deviceName: libpcap's name of the adapter (what is opened);
    // friendlyName: its name for people (on Linux the interface name too);
    // deviceIndex: its position in enumerateEthernetDevices, -1 for none.
    KyPCAPEthernetSource(const QString& deviceName, const QString& friendlyName, int deviceIndex);

    QString getType() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    // Stops the worker, then breaks a capture read in progress (any thread).
    void stop() override;

    void setDevice(int index) override;
    int getDevice() const override;
    QStringList getDeviceList() const override;

    // The filter texts take effect at the next opening of the adapter.
    QString getCaptureFilter() const;
    void setCaptureFilter(const QString& filter);
    QString getLivePlaybackFilter() const;
    void setLivePlaybackFilter(const QString& filter);
    // Read for every replayed frame (worker thread).
    bool isLivePlaybackEnabled() const { return m_livePlaybackEnabled.load(); }
    void setLivePlaybackEnabled(bool on);
    QString getCommentText() const { return m_commentText; }
    void setCommentText(const QString& text);

signals:
    void commentTextChanged();

protected:
    ~KyPCAPEthernetSource() override;

    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeout, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    bool livePlaybackFrame(KyReference<KyData> data) override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;

private:
    // Frees both programs and closes the handle; under m_captureMutex.
    void closeDevice();
    // The adapter went away (removed, or taken down while frames are sent):
    // "ERROR: Ethernet device <name> closed: <reason>" and an abort, once
    // per opening. The reading or the sending thread.
    void reportAdapterGone(const QString& reason);
    // Whether the adapter is still there and up (a failed send asks).
    bool adapterPresent() const;
    enum class Link { Up, Down, Gone };
    // Up: the adapter is up and has its link (IFF_UP and IFF_RUNNING), or
    // that cannot be told; Down: it is there without; Gone: no adapter of
    // its name is left. Worker thread.
    Link link() const;
    // Says once when the adapter went down during the capture and once when
    // it is back ("WARNING: Ethernet device <name> is down ...", "INFO: ...
    // is up again ..."), the capture going on; an adapter gone (also one
    // removed while down) is reported gone (reportAdapterGone) and nothing
    // else. Worker thread.
    void noteLink(Link state);

    QString m_commentText;
    // Written on the GUI thread, read when the adapter opens (worker).
    mutable QMutex m_filterMutex;
    QString m_captureFilter;
    QString m_livePlaybackFilter;
    std::atomic<bool> m_livePlaybackEnabled{false};

    // Guards opening, closing and breaking the handle (stop() comes from
    // another thread than the worker that reads).
    QMutex m_captureMutex;
    pcap_t* m_handle = nullptr;
    // Wakes a read waiting for frames (eventfd, -1 while closed): on Linux
    // libpcap's own wait ends only when frames arrive, so the handle reads
    // without blocking and the read waits here, at most the read timeout.
    int m_wakeFd = -1;
    bpf_program m_captureProgram{0, nullptr};
    bpf_program m_livePlaybackProgram{0, nullptr};
    // libpcap's counters once the capture filter was in place: frames that
    // reached the adapter's socket before it, whatever they were, are not
    // the capture's. Worker thread.
    pcap_stat m_statisticsBase{};
    // Set once reportAdapterGone spoke; reset at each opening. From then on
    // reads only wait and sends are dropped.
    std::atomic<bool> m_adapterGone{false};
    // The adapter is down (said once); reset at each opening. Worker thread.
    bool m_linkDown = false;
};

#endif // KYPCAPETHERNETSOURCE_H
