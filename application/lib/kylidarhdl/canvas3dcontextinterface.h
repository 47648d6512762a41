#ifndef CANVAS3DCONTEXTINTERFACE_H
#define CANVAS3DCONTEXTINTERFACE_H

// What the "context" object of a lidar view's 3D canvas offers the lidar
// presenters: binding one of the canvas's GL buffers by id and replacing the
// data of the buffer bound to a target. Called on the GUI thread; the canvas
// applies the data on its render thread.

#include "kylidarhdl_global.h"

#include <QtCore/QObject>
#include <QtCore/QVector>

class KYLIDARHDL_EXPORT Canvas3DContextInterface
{
public:
    Canvas3DContextInterface() = default;
    Canvas3DContextInterface(const Canvas3DContextInterface&) = default;
    Canvas3DContextInterface& operator=(const Canvas3DContextInterface&) = default;
    virtual ~Canvas3DContextInterface() = default;

    // Slot 0: replaces the data store of the buffer bound to target
    // (GL_ARRAY_BUFFER 0x8892) with data.
    virtual void bufferData(unsigned int target, QVector<float> data) = 0;
    // Slot 1: how many floats the buffer bound to target holds (diagnostics).
    virtual int boundBufferSize(unsigned int target) const = 0;
    // Slot 2: binds the buffer with that id to target.
    virtual void bindBuffer(unsigned int target, int bufferId) = 0;
};

#define Canvas3DContextInterface_iid "com.drevant.3d.Canvas3DContextInterface"
Q_DECLARE_INTERFACE(Canvas3DContextInterface, Canvas3DContextInterface_iid)

#endif // CANVAS3DCONTEXTINTERFACE_H
