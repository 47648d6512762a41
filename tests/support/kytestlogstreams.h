#ifndef KYTESTLOGSTREAMS_H
#define KYTESTLOGSTREAMS_H

// The index stream and the data stream of a packet log, in memory,
// big-endian and of version 12 as the packet logs (Ethernet, socket, GPS)
// are.

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>

struct KyTestLogStreams
{
    QBuffer indexBuffer;
    QBuffer dataBuffer;
    QDataStream index;
    QDataStream data;

    KyTestLogStreams()
    {
        indexBuffer.open(QIODevice::ReadWrite);
        dataBuffer.open(QIODevice::ReadWrite);
        index.setDevice(&indexBuffer);
        data.setDevice(&dataBuffer);
        for (QDataStream* s : {&index, &data}) {
            s->setVersion(12);
            s->setByteOrder(QDataStream::BigEndian);
        }
    }
    void rewind()
    {
        indexBuffer.seek(0);
        dataBuffer.seek(0);
    }
};

#endif // KYTESTLOGSTREAMS_H
