#ifndef KYFCCHANNELLIST_H
#define KYFCCHANNELLIST_H

#include "kyfcchannelbase.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>

// The channel list of one FlexCard driver (CAN or FlexRay): one channel per
// controller of its kind, boards in enumeration order, controllers in index
// order. Channel is made as Channel(device, controller, driver).
//
// enumerate replaces the list without a lock, so the list belongs to the
// thread that walks it (the GUI thread, through the driver factory).
template <typename Channel>
class KyFCChannelList
{
public:
    int count() const { return m_channels.size(); }

    // Empty outside the list.
    QString name(int index) const
    {
        if (index < 0 || index >= m_channels.size())
            return QString();
        return m_channels.at(index)->getObjectText();
    }

    // Null outside the list.
    Channel* at(int index) const
    {
        if (index < 0 || index >= m_channels.size())
            return nullptr;
        return m_channels.at(index).data();
    }

    // Lists the boards again (KyFCChannelBase::listBoardControllers) with
    // one channel for each of the controllers a board's controllers member
    // counts. True when the number of channels changed or a board came or
    // went; false, keeping the list, when the boards cannot be listed.
    template <typename Driver>
    bool enumerate(int KyFCChannelBase::BoardControllers::*controllers, Driver* driver)
    {
        QList<KyFCChannelBase::BoardControllers> boards;
        bool changed = false;
        if (!KyFCChannelBase::listBoardControllers(boards, changed))
            return false;
        const int oldSize = m_channels.size();
        // Channels still held by sources live on with their references.
        m_channels.clear();
        for (const KyFCChannelBase::BoardControllers& board : qAsConst(boards)) {
            for (int i = 0; i < board.*controllers; ++i)
                m_channels.append(KyReference<Channel>(new Channel(board.device.data(), i, driver)));
        }
        return m_channels.size() != oldSize || changed;
    }

private:
    QList<KyReference<Channel>> m_channels;
};

#endif // KYFCCHANNELLIST_H
