// The report writer. Worker thread (run), its clip encoding thread
// (ClipEncoder) and GUI thread (stop).
#include "kyreportgenthread.h"

#include "kydatasource.h"
#include "kylogdatafile.h"
#include "kyreportgen.h"
#include "kyreportgenlog.h"
#include "kyreportgenwizardpage.h"
#include "kyvideoio.h"
#include "videocapture.h"
#include "videowriter.h"

#include <opencv2/imgproc.hpp>

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Writes the report on a worker thread. run() makes the report folder, saves the graph image, has
// writeClip() cut and stamp the video and writes the HTML page last, so a step that reports an
// error returns with no new page and the report-written flag untouched. pageText() builds the HTML
// from the owner's fields and refers to graph.png and video.webm by relative path. Inside
// writeClip() a ClipEncoder moves encoding to a second thread, with frame buffers circulating
// between the two. The owner is borrowed and must outlive the thread.
KyReportGenThread::KyReportGenThread(KyReportGen* owner) : m_owner(owner) {}

KyReportGenThread::~KyReportGenThread()
{
    // run() uses this object's members, and destroying a QThread that is still running aborts the
    // program, so the thread has to end first.
    stop();
}

// Cooperative: nothing interrupts run(), and the caller blocks until it returns. The clip loop is
// the place that ends early on m_run; the page is still written afterwards, with the clip as far
// as it got. A second call returns at once.
void KyReportGenThread::stop()
{
    m_run = false;
    wait();
}

namespace {
// Inserted through QLatin1String while the page is saved as UTF-8, so keep this text plain ASCII.
const char* const kStyle =
    "       <style type=\"text/css\">\n"
    "BODY, H1, H2, H3, H4, H5, H6, DL, DT, DD { margin: 0; padding: 0; color: #444; font: 13px/15px Arial, Verdana, Helvetica; }\n"
    "H1 { text-align: center; font: 24px Helvetica, Verdana, Arial; padding: 20px 0 10px 0; background: #FBFBFB; border-bottom: solid 1px #fff; }\n"
    "#lnks { border-top: solid 1px #dfdfdf; border-bottom: solid 1px #dfdfdf; margin: 0 0 10px 0; padding: 5px; background: #f1f1f1; line-height: 20px; text-align: center; }\n"
    "#body { padding: 20px; }\n"
    "A, A:hover { color: #337ab7; text-decoration: none; }\n"
    "A:hover { text-decoration: underline; }\n"
    "#mask { display: none; position: absolute; top: 0; left: 0; height: 100%; width: 100%; background: rgba(0,0,0,0.7); z-index: 1; }\n"
    "       </style>\n";

// Encodes the clip's frames on a thread of its own, so that decoding and
// stamping the next frame on the report thread overlaps encoding this one.
// A few frame buffers go round between the two threads: the report thread
// takes a free one, fills and queues it; the encoding thread writes queued
// frames in order and hands their buffers back. The writer is used only by
// the encoding thread until finish() has joined it.
class ClipEncoder
{
public:
    // The writer is held by reference: it must already be open and must outlive this object. The
    // free list starts with kBuffers empty cv::Mat objects, which get pixel memory when first
    // filled.
    explicit ClipEncoder(kyvio::VideoWriter& writer)
        : m_writer(writer)
        , m_free(kBuffers)
        , m_thread([this] { encode(); })
    {
    }
    // Destroying a std::thread that is still joinable terminates the program, so each way out of
    // the owner's scope must join. After an explicit finish() this does nothing.
    ~ClipEncoder() { finish(); }
    ClipEncoder(const ClipEncoder&) = delete;
    ClipEncoder& operator=(const ClipEncoder&) = delete;

    // A buffer to fill (may be empty or hold an old frame); waits while
    // every buffer is queued. Report thread.
    cv::Mat take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The wait releases the mutex, which lets encode() hand a buffer back. Blocking here keeps
        // memory bounded when encoding is slower than decoding.
        m_changed.wait(lock, [this] { return !m_free.empty(); });
        cv::Mat frame = std::move(m_free.front());
        m_free.pop_front();
        return frame;
    }
    // Queues a filled buffer for writing. Report thread.
    void put(cv::Mat frame)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queued.push_back(std::move(frame));
        }
        // Notified after the lock's scope has ended, so that the woken thread can take the mutex
        // at once.
        m_changed.notify_all();
    }
    // Returns a buffer that was not filled. Report thread.
    void giveBack(cv::Mat frame)
    {
        {
            // Each buffer from take() must come back through put() or giveBack(). One that is
            // dropped shrinks the pool, and with none left take() would wait forever.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free.push_back(std::move(frame));
        }
        m_changed.notify_all();
    }
    // Writes what is queued and ends the encoding thread. Report thread.
    void finish()
    {
        if (!m_thread.joinable())
            return;
        {
            // Set under the mutex: otherwise encode() could test its condition, miss the
            // notification just before going to sleep, and the join below would never return.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finishing = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    // Two frames in flight and one being filled.
    static constexpr int kBuffers = 3;

    void encode()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_queued.empty() || m_finishing; });
            // Woken with an empty queue means finishing. Queued frames go first: with two queued
            // when finish() is called, two more passes write them and the third returns.
            if (m_queued.empty())
                return;
            cv::Mat frame = std::move(m_queued.front());
            m_queued.pop_front();
            // Encoding is the slow part and runs without the mutex, so the report thread can take
            // and queue buffers meanwhile. The frame is local by now, out of the other thread's
            // reach.
            lock.unlock();
            m_writer.write(frame);
            lock.lock();
            // The buffer goes back with its pixel memory, which the next frame of the same size
            // can reuse.
            m_free.push_back(std::move(frame));
            m_changed.notify_all();
        }
    }

    kyvio::VideoWriter& m_writer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<cv::Mat> m_free;
    std::deque<cv::Mat> m_queued;
    bool m_finishing = false;
    std::thread m_thread; // last: starts once the rest is set up
};

} // namespace

// graphPart and clipPart must match the files run() has written, since the page refers to them
// without checking. Text from the owner is escaped before it enters the markup.
QString KyReportGenThread::pageText(const KyReportGen& owner, const QString& folderName,
                                    bool graphPart, bool clipPart, const QString& now)
{
    const QString title =
        (owner.getTitle().isEmpty() ? QStringLiteral("Pelkora Report") : owner.getTitle())
            .toHtmlEscaped();
    // Relative, so the page and its folder can be moved together. A page trip.html with the folder
    // trip_html gives trip_html/video.webm.
    const QString clipUrl = (folderName + QLatin1String("/video.webm")).toHtmlEscaped();
    QString s;
    s += QLatin1String("<html>\n   <head>\n");
    s += QLatin1String("       <title>") + title + QLatin1String(", ") + now.toHtmlEscaped()
         + QLatin1String("\n       </title>\n");
    s += QLatin1String("       <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n");
    s += QLatin1String(kStyle);
    if (graphPart) {
        // Values computed here are written as numbers only; the image path
        // as a JSON-style string literal.
        const qint64 clipUs = owner.getEndTime() - owner.getStartTime();
        // Backslashes are doubled first; done later, that step would also double the ones the
        // other replacements insert. Writing < as an escape keeps a folder name from closing the
        // script element.
        QString graphUrl = folderName + QLatin1String("/graph.png");
        graphUrl.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('"'), QLatin1String("\\\""))
            .replace(QLatin1Char('<'), QLatin1String("\\u003c"));
        s += QLatin1String("       <script type=\"text/javascript\">\n");
        s += QLatin1String("var graph_image;\nvar canvas;\nvar ctx;\nvar video_comp;\n");
        s += QLatin1String("var start_offset = ") + QString::number(owner.getGraphCursorOffset())
             + QLatin1String(";\n");
        s += QLatin1String("var graph_area_width = ") + QString::number(owner.getGraphAreaWidth())
             + QLatin1String(";\n");
        s += QLatin1String("var graph_cursor_time = 0;\nvar graph_factor = 1;\n");
        // Seconds, the unit of the video element's currentTime, with six significant digits:
        // 12500000 µs becomes 12.5.
        s += QLatin1String("var end_video_time = ") + QString::number(clipUs / 1000000.0, 'g', 6)
             + QLatin1String(";\n");
        s += QLatin1String("var canvas_graph_factor = 1;\n");
        // The cursor is computed in image pixels and then scaled to the canvas. With offset 50,
        // width 800 and a 20 s clip, 5 s gives 50 + 800 * 5 / 20 = 250, drawn at 125 on a canvas
        // half the image's width. Drawing the image first wipes the previous cursor line. The
        // image's source is set last, once its load handler is in place.
        s += QLatin1String(
            "function drawGraph() {\n"
            "  ctx.drawImage(graph_image, 0, 0, canvas.width, canvas.height);\n"
            "  var x = (start_offset + graph_area_width * graph_cursor_time / end_video_time) * canvas_graph_factor;\n"
            "  ctx.beginPath();\n"
            "  ctx.moveTo(x, 0);\n"
            "  ctx.lineTo(x, canvas.height);\n"
            "  ctx.lineWidth = 2.14;\n"
            "  ctx.strokeStyle = '#ffffff';\n"
            "  ctx.stroke();\n"
            "}\n"
            "function initGraph() {\n"
            "  canvas = document.getElementById(\"graph_canvas\");\n"
            "  video_comp = document.getElementById(\"video_comp\");\n"
            "  ctx = canvas.getContext(\"2d\");\n"
            "  canvas.width = window.innerWidth * 0.85;\n"
            "  canvas.height = 622;\n"
            "  graph_image = new Image();\n"
            "  graph_image.onload = function() {\n"
            "    graph_factor = graph_image.height / graph_image.width;\n"
            "    window.addEventListener('resize', resizeCanvas, false);\n"
            "    canvas.addEventListener('click', onMouseClick, false);\n"
            "    canvas.height = canvas.width * graph_factor;\n"
            "    canvas_graph_factor = canvas.width / graph_image.width;\n"
            "    drawGraph();\n"
            "  };\n"
            "  graph_image.src = \"");
        s += graphUrl;
        // Setting a canvas size clears it, hence the redraw after a resize. The click handler
        // inverts drawGraph()'s formula: image pixel 250 less offset 50 is 200, and 20 * 200 / 800
        // seeks to 5 s. Clicks left of the plot are ignored, and a page without a clip has no
        // video element to seek.
        s += QLatin1String(
            "\";\n"
            "}\n"
            "function resizeCanvas() {\n"
            "  canvas.width = window.innerWidth * 0.85;\n"
            "  canvas.height = canvas.width * graph_factor;\n"
            "  canvas_graph_factor = canvas.width / graph_image.width;\n"
            "  drawGraph();\n"
            "}\n"
            "function videoTimeUpdate() {\n"
            "  graph_cursor_time = video_comp.currentTime;\n"
            "  drawGraph();\n"
            "}\n"
            "function onMouseClick(e) {\n"
            "  var x = (e.pageX - canvas.offsetLeft) / canvas_graph_factor - start_offset;\n"
            "  if (x < 0)\n"
            "    return;\n"
            "  if (video_comp)\n"
            "    video_comp.currentTime = end_video_time * x / graph_area_width;\n"
            "}\n"
            "       </script>\n");
    }
    s += QLatin1String("   </head>\n");
    // initGraph() exists only when the graph script was written above.
    s += graphPart ? QLatin1String("   <body onload=\"initGraph()\">\n") : QLatin1String("   <body>\n");
    s += QLatin1String("   <div id=\"mask\"></div>\n");
    s += QLatin1String("   <h1>") + title + QLatin1String("</h1>\n");
    s += QLatin1String("    <div id=\"lnks\">\n    Report created ") + now.toHtmlEscaped()
         + QLatin1String("\n    </div>\n");
    s += QLatin1String("   <div id=\"body\">\n     <div id=\"content\">\n");
    s += QLatin1String("      <p>") + owner.getDescription().toHtmlEscaped() + QLatin1String("</p>\n");
    if (graphPart) {
        s += QLatin1String("      <h2>") + owner.getGraphText().toHtmlEscaped() + QLatin1String("</h2>\n");
        s += QLatin1String("      <p><canvas id=\"graph_canvas\"></canvas></p>\n");
    }
    if (clipPart) {
        // The time handler is attached only with a graph, because videoTimeUpdate() is defined in
        // the graph script.
        s += QLatin1String("      <video id=\"video_comp\" src=\"") + clipUrl
             + QLatin1String("\" controls")
             + (graphPart ? QLatin1String(" ontimeupdate=\"videoTimeUpdate()\"") : QLatin1String())
             + QLatin1String(">\n");
        s += QLatin1String("        Sorry, your browser doesn't support embedded videos, \n");
        s += QLatin1String("        but don't worry, you can <a href=\"") + clipUrl
             + QLatin1String("\">download it</a>\n");
        s += QLatin1String("        and watch it with your favorite video player!\n");
        s += QLatin1String("      </video>\n");
    }
    s += QLatin1String("     </div>\n   </div>\n  </body>\n</html>\n");
    return s;
}

void KyReportGenThread::run()
{
    qCDebug(lcReportGen) << "Report generation thread started";
    const QFileInfo page(m_owner->getOutputPath());
    // Dots become underscores, so trip.v2.html gets the folder trip_v2_html beside it.
    QString folderName = page.fileName();
    folderName.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString folderPath = page.absolutePath() + QDir::separator() + folderName;
    // mkpath() also succeeds when the folder is already there, so a repeated run writes into the
    // same folder.
    if (!QDir().mkpath(folderPath)) {
        emit statusMessage(QStringLiteral("ERROR: failed to create directory: ") + folderPath);
        return;
    }

    // A null image counts as no graph. The same flag goes to pageText(), so the page names
    // graph.png only when this step ran.
    const bool graphPart = m_owner->hasGraph() && !m_owner->getGraphImage().isNull();
    if (graphPart) {
        emit statusMessage(QStringLiteral("Creating graph ..."));
        const QString graphPath = folderPath + QDir::separator() + QLatin1String("graph.png");
        QFile file(graphPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            emit statusMessage(QStringLiteral("ERROR: failed to open ") + graphPath
                               + QStringLiteral(" for writing: ") + file.errorString());
            return;
        }
        m_owner->getGraphImage().save(&file, "PNG");
        file.close();
    }

    KyLogDataFile* videoLog = m_owner->getVideoLogFile();
    const bool clipPart = videoLog != nullptr;
    // writeClip() has already sent its error message when it returns false.
    if (clipPart && !writeClip(videoLog, folderPath))
        return;

    QFile file(m_owner->getOutputPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit statusMessage(QStringLiteral("ERROR: failed to open ") + m_owner->getOutputPath()
                           + QStringLiteral(" for writing: ") + file.errorString());
        return;
    }
    const QString now = QDateTime::currentDateTime().toString(Qt::TextDate);
    // UTF-8, as the page's charset line declares.
    file.write(pageText(*m_owner, folderName, graphPart, clipPart, now).toUtf8());
    file.close();

    // The page is on disk in both cases; m_run only selects the message.
    if (m_run) {
        emit progress(100);
        emit statusMessage(QStringLiteral("Report succesfully created!"));
    } else {
        emit statusMessage(QStringLiteral("Report generation canceled!"));
    }
    m_owner->setReportWritten(true);
    // Null when the writer runs without the wizard, with its fields set through setReport().
    if (KyReportGenWizardPage* progressPage = m_owner->getProgressPage())
        progressPage->setComplete(true);
}

// Returns false only for failures before the first frame: opening the source, opening the writer
// or seeking. A clip ended early by stop() or by a frame that cannot be read still returns true.
bool KyReportGenThread::writeClip(KyLogDataFile* videoLog, const QString& folderPath)
{
    emit statusMessage(QStringLiteral("Creating video ..."));
    const QString clipPath = folderPath + QDir::separator() + QLatin1String("video.webm");
    kyvio::VideoCapture capture;
    if (!capture.open(videoLog->getPathAndFileName().toUtf8().toStdString(), kyvio::CAP_ANY)
        || !capture.isOpened()) {
        emit statusMessage(QStringLiteral("ERROR: Failed open video file: ") + videoLog->getPathAndFileName());
        return false;
    }
    const int fps = int(capture.get(kyvio::CAP_PROP_FPS));
    const int width = int(capture.get(kyvio::CAP_PROP_FRAME_WIDTH));
    const int height = int(capture.get(kyvio::CAP_PROP_FRAME_HEIGHT));
    const qint64 count = qint64(capture.get(kyvio::CAP_PROP_FRAME_COUNT));
    qCDebug(lcReportGen) << "MP4 VIDEO width: " << width << " height: " << height << " FPS: " << fps
                          << " total frame count: " << count;

    kyvio::VideoWriter writer;
    // Opened with the source's own frame size, since frames are passed on unscaled.
    if (!writer.open(clipPath.toUtf8().toStdString(), kyvio::CAP_ANY,
                     kyvio::VideoWriter::fourcc('V', 'P', '8', '0'), fps, cv::Size(width, height), true,
                     "deadline=1, cpu-used=16")
        || !writer.isOpened()) {
        emit statusMessage(QStringLiteral("ERROR: Failed to video writer to: ") + clipPath);
        capture.release();
        return false;
    }

    const qint64 start = m_owner->getStartTime();
    const qint64 end = m_owner->getEndTime();
    // A start frame that cannot be decoded (a damaged packet): the capture
    // stands on the last frame before it, whose picture begins the clip.
    if (start > 0 && !capture.set(kyvio::CAP_PROP_POS_MSEC, double(start / 1000))
        && capture.get(kyvio::CAP_PROP_POS_FRAMES) <= 0) {
        emit statusMessage(QStringLiteral("ERROR: failed to seek to the start of the clip in: ")
                           + videoLog->getPathAndFileName());
        writer.release();
        capture.release();
        // Removed after the release, because some platforms refuse to delete an open file.
        QFile::remove(clipPath);
        return false;
    }
    const qint64 duration = end - start;
    qint64 frameCounter = 0;

    // Taken off the video position to get the stamped time, in µs. A start delay of 2000000 and a
    // syncDelay of 500 give 1500000, so the frame at 10000000 is stamped with 8500000, shown as
    // 00:00:08,500.
    qint64 stampOffset = videoLog->getSyncStartDelay();
    const KyReference<KyDataSource> source = videoLog->getSource();
    if (source)
        stampOffset -= 1000 * qint64(source->property("syncDelay").toInt());

    // The baseline lies low enough for the widest stamp text to show whole.
    int baseline = 0;
    const cv::Size textSize =
        cv::getTextSize("00:00:00,000.000", cv::FONT_HERSHEY_SIMPLEX, 0.6, 1, &baseline);
    // putText() takes the text's bottom left corner, so the text height is added to the 4 pixel
    // margin.
    const cv::Point origin(4, 4 + textSize.height);

    // Declared after the writer and therefore destroyed before it, so the encoding thread is
    // joined while the writer still exists.
    ClipEncoder encoder(writer);
    qint64 z = 0;
    // Frames that cannot be decoded (damaged packets) keep their place in
    // the clip: the picture before them is shown again, so that the clip
    // keeps the video's time line. At most the range's frames are added.
    cv::Mat previous;
    qint64 previousNumber = -1;
    // Upper bound for fillers: 10 s at 25 frames per second gives 250 + 2 = 252. Without a
    // positive rate and duration it is 0 and no filler is added.
    const qint64 rangeFrames = fps > 0 && duration > 0 ? duration * fps / 1000000 + 2 : 0;
    do {
        cv::Mat frame = encoder.take();
        // The buffer must go back to the pool before leaving. What was written so far stays as the
        // clip.
        if (!kyvio::grabSkippingDamage(capture) || !capture.retrieve(frame) || frame.empty()) {
            encoder.giveBack(std::move(frame));
            qWarning() << "Got no image from stream";
            break;
        }
        const qint64 number = qint64(capture.get(kyvio::CAP_PROP_POS_FRAMES)) - 1;
        // After frame 10 a frame 13 adds two fillers, for 11 and 12. Nothing is filled before the
        // first frame, as there is no picture to repeat. The current frame's buffer is still held
        // here, so the pool needs at least two buffers or take() would block forever.
        for (qint64 k = previousNumber + 1; previousNumber >= 0 && k < number && frameCounter < rangeFrames; ++k) {
            cv::Mat filler = encoder.take();
            previous.copyTo(filler);
            encoder.put(std::move(filler));
            ++frameCounter;
        }
        previousNumber = number;
        z = qint64(capture.get(kyvio::CAP_PROP_POS_MSEC)) * 1000;
        const qint64 v = z == 0 ? 0 : z - stampOffset;
        // The point trees' time text without its microseconds.
        QString stampText = KyReportGen::timeText(v);
        stampText.truncate(stampText.lastIndexOf(QLatin1Char('.')));
        const QByteArray stamp = stampText.toLatin1();
        cv::putText(frame, stamp.constData(), origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(255, 255, 255), 1,
                    cv::LINE_8);
        // The counter includes fillers. With a range from 10 s to 30 s, a frame at 15 s reports
        // 25; the duration test also prevents a division by zero.
        if (frameCounter % 8 == 0 && duration > 0)
            emit progress(int((z - start) * 100 / duration));
        // A deep copy, made before put() because the encoding thread owns the buffer afterwards.
        // It comes after the stamping, so fillers repeat the last frame's time too.
        frame.copyTo(previous);
        encoder.put(std::move(frame));
        ++frameCounter;
    } while (m_run && z <= end);
    // Must come before the writer is released: until the join, the encoding thread may still be
    // writing queued frames.
    encoder.finish();
    capture.release();
    writer.release();
    emit progress(100);
    return true;
}
