// SAE J1939-21 transport protocol, sending side: the protocol constants, the
// identifier functions, a broadcast (BAM) sender and a connection-mode
// (RTS/CTS) sender driving a CAN source (sendExtended; the answers come
// through a filtered receiver of the CAN source opened before the RTS:
// openReceiver, receiveFrom). Runs in the script engine's thread; a call
// blocks its script until the transfer ends while the CAN source's
// receiveFrom keeps the application's events flowing. Errors are thrown as
// text values; no frame is sent after one.
project.logMessage("Loading J1939 extension ...");
__setupPackage__("tp.j1939");

tp.j1939.TP_CM = 0xEC00;
tp.j1939.TP_DT = 0xEB00;
tp.j1939.TP_CM_RTS = 16;          // request to send
tp.j1939.TP_CM_CTS = 17;          // clear to send
tp.j1939.TP_CM_EndOfMsgAck = 19;  // end of message acknowledge
tp.j1939.TP_Conn_Abort = 255;
tp.j1939.TP_CM_BAM = 32;          // broadcast announcement
tp.j1939.tx_timeout_in_ms = 200;  // per frame sent
tp.j1939.cts_timeout_in_ms = 1200; // for the receiver's CTS or EndOfMsgAck

// The 29-bit identifier; the arguments are not masked.
tp.j1939.makeID = function (sa, da, p, pgn) {
    var dp = (pgn & 0x10000) ? 1 : 0;
    var pf = (pgn & 0xFF00) >> 8;
    var ps = pf >= 240 ? (pgn & 0xFF) : da;
    return sa | (ps << 8) | (pf << 16) | (dp << 24) | (p << 26);
};

// The J1939 fields of an identifier (da 0 for a PDU2 identifier).
tp.j1939.PDU = function (id) {
    this.sa = id & 0xFF;
    this.ps = (id >> 8) & 0xFF;
    this.pf = (id >> 16) & 0xFF;
    this.dp = (id >> 24) & 0x1;
    this.p = (id >> 26) & 0x7;
    this.pgn = (this.pf << 8) | (this.dp << 16);
    if (this.pf >= 240)
        this.pgn += this.ps;
    this.da = this.pf < 240 ? this.ps : 0;
};

(function (pkg) {
    function packetCount(data) {
        return Math.ceil(data.length / 7);
    }

    function announcement(control, data, pgn) {
        var length = data.length;
        return [control, length & 0xFF, (length >> 8) & 0xFF, packetCount(data) & 0xFF, 0xFF,
                pgn & 0xFF, (pgn >> 8) & 0xFF, (pgn >> 16) & 0xFF];
    }

    // Packet index (from 0): its sequence number, then its bytes, filled up
    // to 8 bytes with fill.
    function packet(data, index, fill) {
        var frame = [(index + 1) & 0xFF];
        for (var i = 7 * index; i < 7 * index + 7 && i < data.length; ++i)
            frame.push(data[i]);
        while (frame.length < 8)
            frame.push(fill);
        return frame;
    }

    pkg.sendBAM = function (can_source, sa, p, pgn, data) {
        var cmId = pkg.makeID(sa, 0xFF, p, pkg.TP_CM);
        var dtId = pkg.makeID(sa, 0xFF, p, pkg.TP_DT);
        can_source.sendExtended(cmId, announcement(pkg.TP_CM_BAM, data, pgn), pkg.tx_timeout_in_ms);
        var packets = packetCount(data);
        for (var i = 0; i < packets; ++i)
            can_source.sendExtended(dtId, packet(data, i, 0x00), pkg.tx_timeout_in_ms);
    };

    pkg.send = function (can_source, sa, da, p, pgn, data) {
        if (data.length <= 8)
            return can_source.sendExtended(pkg.makeID(sa, da, p, pgn), data, pkg.tx_timeout_in_ms);
        if (da == 0xFF)
            return pkg.sendBAM(can_source, sa, p, pgn, data);

        var cmId = pkg.makeID(sa, da, p, pkg.TP_CM);
        var dtId = pkg.makeID(sa, da, p, pkg.TP_DT);
        var packets = packetCount(data);
        var windowSize = 0;
        var windowIndex = 0;
        var nextPacket = 0; // counted from 0
        var remaining = 0;  // ms left of the last wait

        // Waits for the receiver's CTS (or, after the last packet, its
        // EndOfMsgAck); a hold CTS (0 packets) restarts the wait.
        function waitForReceiver() {
            var timer = new Timer();
            windowIndex = 0;
            for (;;) {
                remaining = pkg.cts_timeout_in_ms - timer.elapsedInMs();
                if (remaining <= 0)
                    throw "Timeout waiting for CTS";
                var frame = can_source.receiveFrom(receiver, remaining);
                var pdu = new pkg.PDU(frame[0]);
                if (pdu.pgn != pkg.TP_CM || pdu.sa != da || pdu.da != sa)
                    continue;
                var b = function (n) { return frame[n + 1]; };
                var received = b(6) | (b(7) << 8) | (b(8) << 16);
                if (received != pgn)
                    throw "PGN missmatch in TP_CM packet " + received + " " + pgn;
                switch (b(1)) {
                case pkg.TP_CM_CTS:
                    windowSize = b(2);
                    nextPacket = b(3) - 1; // the receiver may ask for packets again
                    if (b(2) == 0) {
                        timer = new Timer();
                        continue;
                    }
                    return;
                case pkg.TP_CM_EndOfMsgAck:
                    if (nextPacket < packets)
                        continue;
                    if (b(4) != packets)
                        throw "Total number of packets missmatch in TP_CM.EndOfMsgAck";
                    if ((b(2) | (b(3) << 8)) != data.length)
                        throw "Message size missmatch in TP_CM.EndOfMsgAck";
                    return;
                case pkg.TP_Conn_Abort:
                    throw "Connection arbot, reason " + b(2);
                default:
                    throw "Unexpected TP_CM response " + frame[0];
                }
            }
        }

        // The receiver's TP_CM frames to sa, at any priority, kept from
        // before the RTS on: an older answer never counts, and other traffic
        // never crowds out this one.
        var receiver = can_source.openReceiver(pkg.makeID(da, sa, 0, pkg.TP_CM), 0x01FFFFFF);
        try {
            can_source.sendExtended(cmId, announcement(pkg.TP_CM_RTS, data, pgn), pkg.tx_timeout_in_ms);
            waitForReceiver();
            while (nextPacket < packets) {
                var frame = packet(data, nextPacket, 0xFF);
                nextPacket += 1;
                windowIndex += 1;
                can_source.sendExtended(dtId, frame, remaining);
                if (windowIndex >= windowSize || nextPacket >= packets)
                    waitForReceiver();
            }
        } finally {
            can_source.closeReceiver(receiver);
        }
    };
})(tp.j1939);
