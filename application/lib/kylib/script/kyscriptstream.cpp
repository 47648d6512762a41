// Text streams of scripts; GUI thread.
#include "kyscriptstream.h"

#include <QtCore/QFile>
#include <QtCore/QTextCodec>
#include <QtScript/QScriptContext>

KyScriptStream::KyScriptStream(QIODevice* device)
    : m_device(device)
{
    m_device->setParent(this);
}

KyScriptStream::~KyScriptStream()
{
    // The encoder and decoder are no QObjects, so they are deleted by hand; either may still be
    // null. The device is a child and goes later, in the QObject destructor.
    delete m_encoder;
    delete m_decoder;
}

void KyScriptStream::setEncoding(const QString& codec_name)
{
    QTextCodec* codec = QTextCodec::codecForName(codec_name.toLocal8Bit());
    if (!codec) {
        // There is a script context only while a script makes the call; a call from C++ has none
        // to throw into and simply changes nothing.
        if (context())
            context()->throwError(QStringLiteral("Text codec ") + codec_name + QStringLiteral(" is not available"));
        return;
    }
    delete m_encoder;
    delete m_decoder;
    m_encoder = codec->makeEncoder();
    m_decoder = codec->makeDecoder();
}

void KyScriptStream::writeLine(const QString& line)
{
    const QString text = line + QLatin1Char('\n');
    m_device->write(m_encoder ? m_encoder->fromUnicode(text) : text.toLocal8Bit());
    if (auto* file = qobject_cast<QFile*>(m_device))
        file->flush();
}

QString KyScriptStream::readLine()
{
    const QByteArray bytes = m_device->readLine();
    // Decoding line by line is sound for UTF-8, because the byte of "\n" never occurs inside a
    // multi-byte character.
    return m_decoder ? m_decoder->toUnicode(bytes) : QString::fromUtf8(bytes);
}

QString KyScriptStream::readLine(int)
{
    return readLine();
}

bool KyScriptStream::eof()
{
    return m_device->atEnd();
}

void KyScriptStream::flush()
{
    if (auto* file = qobject_cast<QFile*>(m_device))
        file->flush();
}
