// ISO 15765-2 (ISO-TP) sender: segments a message of up to 4095 bytes into
// single, first and consecutive frames, sends them through an ISO-TP
// source's sendCANFrame and waits for the receiving node's flow control
// through a filtered receiver of the source's CAN source (openReceiver,
// receiveFrom), opened for the flow control's identifier before the first
// frame goes out. Runs in the script engine's thread; its waits process
// events. Every frame sent has 8 data bytes, filled with 0xFF.
project.logMessage("Loading ISO15765 extension ...");
__setupPackage__("tp.iso15765");

tp.iso15765.timeout_in_ms = 100;     // per CAN frame sent
tp.iso15765.fc_timeout_in_ms = 500;  // for a flow-control frame to arrive

tp.iso15765.PCI_SF = 0x0;
tp.iso15765.PCI_FF = 0x1;
tp.iso15765.PCI_CF = 0x2;
tp.iso15765.PCI_FC = 0x3;

tp.iso15765.StandardCANFrameMode = 0x0;
tp.iso15765.ExtendedCANFrameMode = 0x1;

tp.iso15765.Physical = 0x0;
tp.iso15765.Functional = 0x1;

tp.iso15765.NormalAddressMode = 0x0;
tp.iso15765.ExtendedAddressMode = 0x1;
tp.iso15765.FixedAddressMode = 0x2;
tp.iso15765.MixedAddressMode = 0x3;

tp.iso15765.ExtAddrFlag = 0x20000;
tp.iso15765.UnknownTypeFlag = 0x40000;

(function (pkg) {
    // frame filled with 0xFF to 8 bytes.
    function fill(frame) {
        while (frame.length < 8)
            frame.push(0xFF);
        return frame;
    }

    function hasAddressByte(ext_address) {
        return ext_address !== null && ext_address !== undefined;
    }

    // Milliseconds to wait for a separation time byte: 0x00-0x7F are
    // milliseconds; 0xF1-0xF9 are 100-900 µs, waited as 1 ms (the finest
    // wait a script has); reserved values wait the longest time, 127 ms.
    function separationTimeInMs(st) {
        if (st <= 0x7F)
            return st;
        if (st >= 0xF1 && st <= 0xF9)
            return 1;
        return 127;
    }

    // Waits for a clear-to-send flow control on rx_can_id among the frames
    // of receiver (of can_source): { bs, st }. WAIT frames keep waiting
    // within the same fc_timeout_in_ms; overflow (2) and the reserved
    // statuses end the send.
    function waitForFlowControl(iso_source, can_source, receiver, sa, rx_can_id, ext_address) {
        var timer = new Timer();
        var pciIndex = hasAddressByte(ext_address) ? 1 : 0;
        for (;;) {
            var remaining = pkg.fc_timeout_in_ms - timer.elapsedInMs();
            if (remaining <= 0)
                throw new Error("Timeout waiting for CTS");
            var frame;
            try {
                frame = can_source.receiveFrom(receiver, remaining);
            } catch (e) {
                if (pkg.fc_timeout_in_ms - timer.elapsedInMs() <= 0)
                    throw new Error("Timeout waiting for CTS");
                throw e;
            }
            if (frame[0] != rx_can_id)
                continue;
            var bytes = frame.slice(2);
            if (iso_source.addressMode == pkg.ExtendedAddressMode && bytes[0] != sa)
                continue;
            var pci = bytes[pciIndex] || 0;
            if ((pci >> 4) != pkg.PCI_FC)
                continue;
            var status = pci & 0x0F;
            if (status == 1)
                continue;
            if (status != 0)
                throw new Error("Flow control status " + status + (status == 2 ? " (overflow)" : " (reserved)")
                                + ": the receiver refused the message");
            return { bs: bytes[pciIndex + 1] || 0, st: bytes[pciIndex + 2] || 0 };
        }
    }

    pkg.send = function (iso_source, sa, ta, ta_type, data) {
        if (data.length > 0xFFF)
            throw new Error("ISO15765 frame is too big");
        var mode = iso_source.addressMode;
        if (mode == pkg.NormalAddressMode || mode == pkg.FixedAddressMode) {
            if (data.length <= 7)
                pkg.sendNormalSingleFrame(iso_source, sa, ta, ta_type, data);
            else
                pkg.sendMultiFrame(iso_source, sa, ta, ta_type, data, null);
            return;
        }
        var ext_address = mode == pkg.MixedAddressMode ? iso_source.extendedAddress : ta;
        if (data.length <= 6)
            pkg.sendExtendedSingleFrame(iso_source, sa, ta, ta_type, data, ext_address);
        else
            pkg.sendMultiFrame(iso_source, sa, ta, ta_type, data, ext_address);
    };

    pkg.sendNormalRaw = function (iso_source, can_request_id, can_response_id, data) {
        if (data.length > 0xFFF)
            throw new Error("ISO15765 frame is too big");
        if (iso_source.addressMode != pkg.NormalAddressMode)
            throw new Error("sendNormalRaw can only be used when ISO15765 source is set to NormalAddressMode");
        if (data.length <= 7) {
            var frame = fill([data.length & 0x0F].concat(data));
            iso_source.sendCANFrame(can_request_id, frame, pkg.timeout_in_ms);
            return;
        }
        if (can_request_id === null || can_request_id === undefined)
            throw new Error("ISO15765 ");
        pkg.sendMultiFrameRaw(iso_source, null, can_request_id, can_response_id, data, null);
    };

    pkg.sendNormalSingleFrame = function (iso_source, sa, ta, ta_type, data) {
        var frame = fill([data.length & 0x0F].concat(data));
        iso_source.sendCANFrame(iso_source.makeCANId(sa, ta, ta_type), frame, pkg.timeout_in_ms);
    };

    pkg.sendExtendedSingleFrame = function (iso_source, sa, ta, ta_type, data, ext_addr) {
        var frame = fill([ext_addr & 0xFF, data.length & 0x0F].concat(data));
        iso_source.sendCANFrame(iso_source.makeCANId(sa, ta, ta_type), frame, pkg.timeout_in_ms);
    };

    pkg.sendMultiFrame = function (iso_source, sa, ta, ta_type, data, ext_address) {
        if (ta_type != pkg.Physical)
            throw new Error("TAType for Multi-Frame messages can only be Physical");
        var tx_can_id = iso_source.makeCANId(sa, ta, ta_type);
        var rx_can_id = iso_source.makeCANId(ta, sa, ta_type);
        pkg.sendMultiFrameRaw(iso_source, sa, tx_can_id, rx_can_id, data, ext_address);
    };

    pkg.sendMultiFrameRaw = function (iso_source, sa, tx_can_id, rx_can_id, data, ext_address) {
        var withAddress = hasAddressByte(ext_address);
        var head = withAddress ? [ext_address & 0xFF] : [];
        var firstCapacity = withAddress ? 5 : 6;
        var nextCapacity = withAddress ? 6 : 7;
        var length = data.length;
        var rest = length - firstCapacity;
        var count = Math.floor(rest / nextCapacity) + (rest % nextCapacity ? 1 : 0);

        var first = head.concat([0x10 | ((length >> 8) & 0x0F), length & 0xFF], data.slice(0, firstCapacity));
        var can_source = iso_source.can_source;
        if (!can_source)
            throw new Error("No CAN channel");
        // Opened before the first frame goes out: a flow control that came
        // earlier never answers it, and other traffic never crowds it out.
        var receiver = can_source.openReceiver(rx_can_id);
        try {
            iso_source.sendCANFrame(tx_can_id, fill(first), pkg.timeout_in_ms);

            var fc = waitForFlowControl(iso_source, can_source, receiver, sa, rx_can_id, ext_address);
            var sentInBlock = 0;
            var offset = firstCapacity;
            for (var k = 1; k <= count; ++k) {
                if (fc.bs != 0 && sentInBlock >= fc.bs) {
                    fc = waitForFlowControl(iso_source, can_source, receiver, sa, rx_can_id, ext_address);
                    sentInBlock = 0;
                }
                if (fc.st != 0)
                    delay(separationTimeInMs(fc.st));
                var frame = head.concat([0x20 | (k & 0x0F)], data.slice(offset, offset + nextCapacity));
                iso_source.sendCANFrame(tx_can_id, fill(frame), pkg.timeout_in_ms);
                offset += nextCapacity;
                ++sentInBlock;
            }
        } finally {
            can_source.closeReceiver(receiver);
        }
    };

    pkg.registerSource = function (source) {
        source.send = function (sa, ta, ta_type, data) {
            pkg.send(source, sa, ta, ta_type, data);
        };
        source.sendNormalRaw = function (can_request_id, can_response_id, data) {
            pkg.sendNormalRaw(source, can_request_id, can_response_id, data);
        };
        return source;
    };
})(tp.iso15765);
